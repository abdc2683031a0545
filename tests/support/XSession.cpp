#include "support/XSession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

namespace numora::test {

QString XSession::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

qulonglong XSession::waitForWindow(const QString& title, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    const QString pattern =
        QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
    while (clock.elapsed() < timeoutMs) {
        const QStringList ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), pattern})
                                    .split(u'\n', Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            return ids.last().toULongLong();
        QThread::msleep(100);
    }
    return 0;
}

QPoint XSession::windowPosition(qulonglong window) {
    const QString out = run(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QString::number(window)});
    const auto match = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(out);
    return match.hasMatch() ? QPoint(match.captured(1).toInt(), match.captured(2).toInt())
                            : QPoint();
}

QRect XSession::windowGeometry(qulonglong window) {
    const QString out = run(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QString::number(window)});
    const auto match = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(out);
    return match.hasMatch() ? QRect(windowPosition(window),
                                    QSize(match.captured(1).toInt(), match.captured(2).toInt()))
                            : QRect();
}

void XSession::click(const QPoint& p, int count) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
         QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
}

void XSession::type(const QString& text) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void XSession::key(const QString& keyName) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keyName});
}

QImage XSession::screenshot() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

double ShareOf(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    int hits = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < tolerance &&
                std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance)
                ++hits;
        }
    return double(hits) / (area.width() * area.height());
}

} // namespace numora::test
