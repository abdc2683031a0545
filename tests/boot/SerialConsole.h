#pragma once

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QString>

namespace numora::test {

// The guest's serial console, where root is logged in: commands run one at a
// time between markers that their echo cannot contain. Everything the guest
// sends is kept in a log file.
class SerialConsole {
public:
    struct Result {
        bool finished = false; // false: no end marker within the time
        int status = -1;
        QString output; // standard output and error, without carriage returns
    };

    explicit SerialConsole(const QString& logPath);

    // Connects to QEMU's socket of the serial port; the error, empty on success.
    QString connect(const QString& socketPath, int timeoutMs);
    // Waits until the shell answers (after a boot), and makes it plain: no
    // echo, no pager, no kernel messages. False when it did not in time.
    bool waitForShell(int timeoutMs);
    Result run(const QString& command, int timeoutMs = 60000);
    // Output of a command that must succeed; empty when it did not.
    QString output(const QString& command, int timeoutMs = 60000);
    // Takes what the guest sent, without waiting, into the log: a guest
    // whose console is not read stops at its next line (a boot, too).
    void drain() { readAvailable(0); }

private:
    void readAvailable(int waitMs);

    QLocalSocket FSocket;
    QFile FLog;
    QByteArray FBuffer;
    int FCount = 0;
};

} // namespace numora::test
