/*
 * Runs stress-ng as a child process for as long as the object lives. start() points it at a
 * temporary folder, and the destructor ends it and waits, so that the workers are gone before the
 * folder is removed.
 */
#include "support/MachinePressure.h"

namespace numora::test {

MachinePressure::MachinePressure() = default;

MachinePressure::~MachinePressure() {
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // stress-ng stops its workers on SIGTERM; a kill would leave them running.
    FProcess.terminate();
    // The workers get 30 seconds to wind down; the kill is the last resort.
    if (!FProcess.waitForFinished(30000)) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
}

QString MachinePressure::start() {
    if (!FFolder.isValid())
        return QStringLiteral("no folder for the pressure's files");
    // Errors go straight to the test's own stderr, while normal output is discarded, so nothing
    // has to be read.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.setStandardOutputFile(QProcess::nullDevice());
    // Two workers write and fsync files, two keep 2 GB each in use.
    const QStringList arguments{QStringLiteral("--temp-path"), FFolder.path(),
                                QStringLiteral("--quiet"),     QStringLiteral("--hdd"),
                                QStringLiteral("2"),           QStringLiteral("--hdd-bytes"),
                                QStringLiteral("512M"),        QStringLiteral("--hdd-opts"),
                                QStringLiteral("fsync"),       QStringLiteral("--vm"),
                                QStringLiteral("2"),           QStringLiteral("--vm-bytes"),
                                QStringLiteral("2G"),          QStringLiteral("--vm-keep")};
    FProcess.start(QStringLiteral("stress-ng"), arguments);
    // Success means only that the process has started, not that the load has built up.
    if (!FProcess.waitForStarted(10000))
        return QStringLiteral("cannot start stress-ng: ") + FProcess.errorString();
    return {};
}

} // namespace numora::test
