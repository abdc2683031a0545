#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace numora::test {

// Disk and memory pressure beside a test, as a busy counter PC sees it (a
// virtual machine and a compile beside the board): stress-ng workers that
// write and sync files in a folder of their own and keep touching a large
// block of memory. They stop when the object ends.
class MachinePressure {
public:
    MachinePressure();
    ~MachinePressure();
    MachinePressure(const MachinePressure&) = delete;
    MachinePressure& operator=(const MachinePressure&) = delete;

    // Starts the workers; the reason when they could not start, empty on success.
    QString start();

private:
    QTemporaryDir FFolder;
    QProcess FProcess;
};

} // namespace numora::test
