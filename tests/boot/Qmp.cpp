/*
 * Speaks QEMU's machine protocol, JSON objects one to a line, over a local socket. connect has to
 * come first: QEMU takes no other command until qmp_capabilities has been accepted. The screen,
 * key and pointer methods build their arguments and go through execute, which sends one request
 * and blocks until readReply returns the next object that is not an event. Replies carry no id
 * here and are matched by order alone, so one Qmp object must not have two commands under way at
 * once.
 */
#include "Qmp.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace numora::test {

namespace {

constexpr int kCommandTimeoutMs = 60000;
// Held for 60 ms and then released for 90 ms, the second press of a double-click comes about 150
// ms after the first, plus the time of the replies.
constexpr int kPressMs = 60;
constexpr int kClickGapMs = 90;

// Has the shape of QEMU's own error reply, so callers test a timeout and a refused command in the
// same way.
QJsonObject failure(const QString& text) {
    return {{QStringLiteral("error"), QJsonObject{{QStringLiteral("desc"), text}}}};
}

bool succeeded(const QJsonObject& reply) {
    return !reply.contains(QStringLiteral("error"));
}

QJsonObject absolute(const QString& axis, int value) {
    return {{QStringLiteral("type"), QStringLiteral("abs")},
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("axis"), axis}, {QStringLiteral("value"), value}}}};
}

QJsonObject button(bool down) {
    return {
        {QStringLiteral("type"), QStringLiteral("btn")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("down"), down},
                                             {QStringLiteral("button"), QStringLiteral("left")}}}};
}

} // namespace

QString Qmp::connect(const QString& socketPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Tried repeatedly because the socket does not exist until QEMU has created it. The
        // deadline is looked at after an attempt, so even a timeout of 0 gives one try.
        FSocket.connectToServer(socketPath);
        if (FSocket.waitForConnected(1000))
            break;
        if (deadline.hasExpired())
            return QStringLiteral("QMP: no connection to %1: %2")
                .arg(socketPath, FSocket.errorString());
        QThread::msleep(200);
    }
    const QJsonObject greeting = readReply(timeoutMs);
    if (!greeting.contains(QStringLiteral("QMP")))
        return QStringLiteral("QMP: no greeting");
    const QJsonObject reply = execute(QStringLiteral("qmp_capabilities"));
    return succeeded(reply) ? QString() : QStringLiteral("QMP: capabilities refused");
}

QJsonObject Qmp::readReply(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        int end;
        // One read can bring several lines or part of one. Whole lines are taken off here; an
        // unfinished one stays in FBuffer until its end arrives.
        while ((end = FBuffer.indexOf('\n')) >= 0) {
            const QByteArray line = FBuffer.left(end);
            FBuffer.remove(0, end + 1);
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // Events come between the answers; none of them is waited for.
            if (!object.isEmpty() && !object.contains(QStringLiteral("event")))
                return object;
        }
        // Tested after the buffered lines, so an answer that has already been read counts even if
        // QEMU has closed the connection since.
        if (deadline.hasExpired() || FSocket.state() != QLocalSocket::ConnectedState)
            return failure(QStringLiteral("no answer from QEMU"));
        // Waits at most a second at a time, so that the connection's state is looked at again well
        // before a long deadline.
        if (FSocket.waitForReadyRead(
                static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000))))
            FBuffer += FSocket.readAll();
    }
}

QJsonObject Qmp::execute(const QString& command, const QJsonObject& arguments) {
    QJsonObject request{{QStringLiteral("execute"), command}};
    if (!arguments.isEmpty())
        request.insert(QStringLiteral("arguments"), arguments);
    FSocket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    FSocket.waitForBytesWritten(5000);
    const QJsonObject reply = readReply(kCommandTimeoutMs);
    // Success is the absence of "error", not a filled object: {"return": {}} gives an empty
    // object, and so does a "return" that is a string or a list.
    if (reply.contains(QStringLiteral("return")) &&
        reply.value(QStringLiteral("return")).isObject())
        return reply.value(QStringLiteral("return")).toObject();
    return succeeded(reply) ? QJsonObject() : reply;
}

QImage Qmp::screendump(const QString& pngPath) {
    // Removed first, so that a picture from an earlier call cannot be taken for the new one.
    QFile::remove(pngPath);
    const QJsonObject reply =
        execute(QStringLiteral("screendump"), {{QStringLiteral("filename"), pngPath},
                                               {QStringLiteral("format"), QStringLiteral("png")}});
    return succeeded(reply) ? QImage(pngPath) : QImage();
}

bool Qmp::sendKeys(const QStringList& qcodes) {
    // All codes go into one send-key command and are held together as a chord; to type a text,
    // call this once for each key.
    QJsonArray keys;
    for (const QString& code : qcodes)
        keys.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("qcode")},
                                {QStringLiteral("data"), code}});
    return succeeded(execute(QStringLiteral("send-key"), {{QStringLiteral("keys"), keys}}));
}

bool Qmp::movePointer(const QPoint& pixel, const QSize& screen) {
    // The tablet spans the screen with 0 to 0x7fff on each axis.
    const auto scaled = [](int value, int size) {
        // Aims at the middle of the pixel, as rounding down at its edge can land one pixel short.
        // Pixel 1 of 1920 gives 25, which maps back to 1.46; without the half it would give 17,
        // which maps back to 0.996 and so to pixel 0. The last pixel, 1919, gives 32759, still
        // within the range.
        return static_cast<int>((value + 0.5) * 0x8000 / size);
    };
    return succeeded(
        execute(QStringLiteral("input-send-event"),
                {{QStringLiteral("events"),
                  QJsonArray{absolute(QStringLiteral("x"), scaled(pixel.x(), screen.width())),
                             absolute(QStringLiteral("y"), scaled(pixel.y(), screen.height()))}}}));
}

bool Qmp::click(const QPoint& pixel, const QSize& screen, int count) {
    if (!movePointer(pixel, screen))
        return false;
    // Paced as a hand clicks. libinput takes a release and a press within a
    // few milliseconds for a worn button bouncing and drops both: clicks sent
    // back to back reach the board as one. Each press is held, and each gap
    // left, longer than its debounce time (25 ms); the presses of a
    // double-click stay well inside the double-click interval (400 ms).
    for (int n = 0; n < count; ++n) {
        // The gap lies between clicks only, so a single click takes no longer than its press.
        if (n > 0)
            QThread::msleep(kClickGapMs);
        for (const bool down : {true, false}) {
            if (!succeeded(execute(QStringLiteral("input-send-event"),
                                   {{QStringLiteral("events"), QJsonArray{button(down)}}})))
                return false;
            if (down)
                QThread::msleep(kPressMs);
        }
    }
    return true;
}

} // namespace numora::test
