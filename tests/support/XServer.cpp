#include "support/XServer.h"

#include <QElapsedTimer>

namespace numora::test {

XServer::XServer(const QSize& screen) : FScreen(screen) {}

XServer::~XServer() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished();
    }
    if (!FDisplay.isEmpty()) {
        if (FHadDisplay)
            qputenv("DISPLAY", FDisplayBefore);
        else
            qunsetenv("DISPLAY");
    }
}

QString XServer::start() {
    // -displayfd: the server takes the first free display number and writes
    // it once it listens, so no number is guessed and no race is lost.
    // -noreset: a program connecting while the last one leaves is not refused.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    FProcess.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(FScreen.width()).arg(FScreen.height()),
         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!FProcess.waitForStarted(10000))
        return QStringLiteral("cannot start Xvfb: ") + FProcess.errorString();
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 30000 &&
           FProcess.state() == QProcess::Running) {
        FProcess.waitForReadyRead(1000);
        number += FProcess.readAllStandardOutput();
    }
    if (!number.endsWith('\n'))
        return QStringLiteral("Xvfb did not take clients within 30 s: ") +
               QString::fromLocal8Bit(FProcess.readAllStandardError());
    FDisplay = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    FHadDisplay = qEnvironmentVariableIsSet("DISPLAY");
    FDisplayBefore = qgetenv("DISPLAY");
    qputenv("DISPLAY", FDisplay.toLatin1());
    return {};
}

} // namespace numora::test
