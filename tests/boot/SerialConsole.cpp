/*
 * Runs shell commands in the guest over its serial line and cuts output and exit status out of the
 * byte stream. run frames the command with numbered markers and polls until both have arrived;
 * output and waitForShell build on it. After connect, waitForShell should come before other
 * commands, as it turns off the echo, prompts and kernel messages that would mix with their
 * output. What is received goes to the log as well as to FBuffer.
 */
#include "SerialConsole.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

namespace numora::test {

SerialConsole::SerialConsole(const QString& logPath) : FLog(logPath) {
    FLog.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

QString SerialConsole::connect(const QString& socketPath, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        FSocket.connectToServer(socketPath);
        if (FSocket.waitForConnected(1000))
            return {};
        if (deadline.hasExpired())
            return QStringLiteral("serial console: no connection to %1: %2")
                .arg(socketPath, FSocket.errorString());
        QThread::msleep(200);
    }
}

void SerialConsole::readAvailable(int waitMs) {
    // Waits only when nothing is pending, so a busy console is read without delay.
    if (FSocket.bytesAvailable() == 0)
        FSocket.waitForReadyRead(waitMs);
    const QByteArray bytes = FSocket.readAll();
    FLog.write(bytes);
    FLog.flush();
    FBuffer += bytes;
    // What came before the last few kilobytes holds no marker we still wait for.
    if (FBuffer.size() > (4 << 20))
        FBuffer.remove(0, FBuffer.size() - (1 << 20));
}

SerialConsole::Result SerialConsole::run(const QString& command, int timeoutMs) {
    // The number keeps late output of a command that timed out from being taken for this one's.
    // The braces run the command in the same shell, so its exports last, and the line break before
    // the closing brace ends a command that has no semicolon.
    const int n = ++FCount;
    // The markers are put together by printf: the echo of this line shows
    // the format, never the marker itself.
    const QString line = QStringLiteral("printf '\\n@@%s %d@@\\n' BEGIN %1; { %2\n} 2>&1; "
                                        "printf '\\n@@%s %d %d@@\\n' END %1 $?\n")
                             .arg(n)
                             .arg(command);
    FSocket.write(line.toUtf8());
    FSocket.waitForBytesWritten(5000);
    const QByteArray begin = QStringLiteral("\n@@BEGIN %1@@\n").arg(n).toUtf8();
    const QRegularExpression end(QStringLiteral("\n@@END %1 (\\d+)@@").arg(n));
    const QDeadlineTimer deadline(timeoutMs);
    Result result;
    while (!deadline.hasExpired() && FSocket.state() == QLocalSocket::ConnectedState) {
        readAvailable(200);
        // The terminal sends CR LF until waitForShell has switched that off, while the markers are
        // searched with a bare LF.
        const QString text = QString::fromUtf8(FBuffer).remove(u'\r');
        const int from = text.indexOf(QString::fromUtf8(begin));
        if (from < 0)
            continue;
        const QRegularExpressionMatch match = end.match(text, from);
        if (!match.hasMatch())
            continue;
        result.finished = true;
        result.status = match.captured(1).toInt();
        // The line break before the END marker belongs to the marker: a command that prints "ab"
        // without one yields exactly "ab".
        result.output = text.mid(from + begin.size(), match.capturedStart() - from - begin.size());
        FBuffer.clear();
        return result;
    }
    return result;
}

QString SerialConsole::output(const QString& command, int timeoutMs) {
    const Result result = run(command, timeoutMs);
    // Use run where a failure must be told from a command that printed nothing.
    return result.finished && result.status == 0 ? result.output : QString();
}

bool SerialConsole::waitForShell(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // A probe begun just before the deadline still gets its full 5 seconds, so the call can last
    // that much longer than timeoutMs.
    while (!deadline.hasExpired()) {
        // A line typed before the shell is there waits in the terminal and
        // runs later; only the answer to the newest one counts.
        const Result probe = run(QStringLiteral("stty -echo -onlcr; dmesg -n 1; export PS1= PS2= "
                                                "PAGER=cat SYSTEMD_PAGER= SYSTEMD_COLORS=0 "
                                                "DEBIAN_FRONTEND=noninteractive"),
                                 5000);
        if (probe.finished)
            return true;
    }
    return false;
}

} // namespace numora::test
