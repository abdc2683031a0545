// numora-screenshot: writes what the counter PC's screen shows now as a PNG,
// for support. It reads the board's X display with one ordinary image
// request and never grabs the server, so the board runs on undisturbed.
//
//   numora-screenshot [--display :N] [--auth FILE] OUTPUT.png   ("-": standard output)
//
// The board's display (:0) and its X server's authority file
// (/run/numora/Xauthority, readable by root and the account numora) are the
// defaults, whatever DISPLAY says: over SSH it may name a forwarded display.

#include "platform/screen/ScreenImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QStringList>

#include <cstdio>

using namespace numora;

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "numora-screenshot: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString display = QStringLiteral(":0");
    QString auth = QStringLiteral("/run/numora/Xauthority");
    QString output;
    bool usable = true;
    while (usable && !arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == QLatin1String("--display") && !arguments.isEmpty())
            display = arguments.takeFirst();
        else if (argument == QLatin1String("--auth") && !arguments.isEmpty())
            auth = arguments.takeFirst();
        else if (output.isEmpty() && (argument == QLatin1String("-") || !argument.startsWith(u'-')))
            output = argument;
        else
            usable = false;
    }
    if (!usable || output.isEmpty()) {
        std::fprintf(stderr, "usage: numora-screenshot [--display :N] [--auth FILE] OUTPUT.png\n"
                             "  writes what the board's screen shows now as a PNG (\"-\": standard "
                             "output)\n");
        return 64;
    }
    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("XAUTHORITY", auth.toLocal8Bit());

    QString problem;
    const QImage image = ReadScreenImage(problem);
    if (image.isNull())
        return fail(QStringLiteral("cannot read the screen of %1 (authority %2): %3")
                        .arg(display, auth, problem));
    QFile file;
    const bool opened = output == QLatin1String("-")
                            ? file.open(stdout, QIODevice::WriteOnly)
                            : (file.setFileName(output), file.open(QIODevice::WriteOnly));
    if (!opened)
        return fail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    QImageWriter writer(&file, "png");
    if (!writer.write(image))
        return fail(QStringLiteral("cannot write %1: %2").arg(output, writer.errorString()));
    return 0;
}
