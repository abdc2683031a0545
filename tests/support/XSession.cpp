/*
 * Drives an X display from outside by running xdotool for windows, mouse and keyboard, and reads
 * back what is on the screen. The calls keep no state: each starts a program of its own, which
 * finds the display through the inherited DISPLAY. Usually waitForWindow() comes first, its id
 * goes to the geometry calls, and the places they give serve for clicks and for ShareOf() on a
 * screenshot.
 */
#include "support/XSession.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cstdlib>
#include <sys/shm.h>

namespace numora::test {

// Gives standard output alone and reports no failure: a tool that is missing or fails typically
// leaves the text empty, which the callers take as nothing found.
QString XSession::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

qulonglong XSession::waitForWindow(const QString& title, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // xdotool reads the name as a regular expression. The anchors keep "Setup" from matching
    // "Setup 2", and the escaping makes brackets or dots in a title plain characters.
    const QString pattern =
        QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$");
    while (clock.elapsed() < timeoutMs) {
        const QStringList ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), pattern})
                                    .split(u'\n', Qt::SkipEmptyParts);
        // Several windows can share the title; the last one listed is taken.
        if (!ids.isEmpty())
            return ids.last().toULongLong();
        QThread::msleep(100);
    }
    return 0;
}

QPoint XSession::windowPosition(qulonglong window) {
    const QString out = run(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QString::number(window)});
    // The signs are optional because a window may lie partly left of or above the screen. Without
    // a match the result is (0,0), which a window in the corner gives too.
    const auto match = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(out);
    return match.hasMatch() ? QPoint(match.captured(1).toInt(), match.captured(2).toInt())
                            : QPoint();
}

QRect XSession::windowGeometry(qulonglong window) {
    const QString out = run(QStringLiteral("xdotool"),
                            {QStringLiteral("getwindowgeometry"), QString::number(window)});
    // Size and position come from two separate queries, so a window that moves in between gives a
    // mixed result. Without a size the rectangle is null.
    const auto match = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(out);
    return match.hasMatch() ? QRect(windowPosition(window),
                                    QSize(match.captured(1).toInt(), match.captured(2).toInt()))
                            : QRect();
}

// The repeated clicks come 80 ms apart, so that a count of 2 can pass as a double click.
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

namespace {

// The screen as an Xvfb started with -shmem keeps it: an XWD image in shared
// memory, a header of 32-bit big-endian fields, colour entries of 12 bytes,
// then the pixels (32 bits each at depth 24, 0x00RRGGBB in this machine's
// byte order). Null when it cannot be read.
QImage frameBuffer(int shmid) {
    void* const memory = ::shmat(shmid, nullptr, SHM_RDONLY);
    // shmat() reports failure with the address -1, not with null.
    if (memory == reinterpret_cast<void*>(-1))
        return {};
    const auto detach = qScopeGuard([memory] { ::shmdt(memory); });
    shmid_ds segment = {};
    // The size has to be known before the header is read: the fields used go up to number 19,
    // which ends at byte 80.
    if (::shmctl(shmid, IPC_STAT, &segment) != 0 || segment.shm_segsz < 100)
        return {};
    const auto* const data = static_cast<const uchar*>(memory);
    const auto field = [data](int index) { return qFromBigEndian<quint32>(data + 4 * index); };
    // The pixels start behind the header, whose length is field 0, and the colour entries, counted
    // in field 19. A header of 160 bytes and 256 entries give 160 + 256 * 12 = 3232.
    const qint64 offset = qint64(field(0)) + qint64(field(19)) * 12;
    const int width = int(field(4));
    const int height = int(field(5));
    const int bytesPerLine = int(field(12));
    // Rows are bytesPerLine apart, which may be more than width * 4. The whole image has to end
    // within the segment, or the copy below would read past it.
    if (field(11) != 32 || offset + qint64(bytesPerLine) * height > qint64(segment.shm_segsz))
        return {};
    // The inner QImage only borrows the shared memory, which is detached on return; copy() gives
    // the result pixels of its own that no longer change with the screen.
    QImage image = QImage(data + offset, width, height, bytesPerLine, QImage::Format_RGB32).copy();
    // QImage::Format_RGB32 wants the unused byte 0xff.
    for (int y = 0; y < height; ++y) {
        auto* const line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}

} // namespace

QImage XSession::screenshot() {
    // Once the variable is set there is no fallback to import: a segment that cannot be read gives
    // a null image.
    if (qEnvironmentVariableIsSet("NUMORA_TEST_FRAME_BUFFER"))
        return frameBuffer(qEnvironmentVariableIntValue("NUMORA_TEST_FRAME_BUFFER"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    // run() waits for import to end, so the file is complete when it is loaded, and the image is
    // in memory before dir is removed.
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// The comparison is strict: with a tolerance of 40, a channel that is 39 off still counts and one
// that is 40 off does not. An area of 10 by 10 with 25 hits gives 0.25. The area must not be empty
// and has to lie within the image.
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
