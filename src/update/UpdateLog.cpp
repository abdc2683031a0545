/*
 * Writes each update message as an ini entry in a log file per day, borrowing the shared
 * MainConfig for the write and taking file name and section from a replaceable clock.
 */
#include "update/UpdateLog.h"

#include "data/TDM.h"

#include <QDir>

namespace numora {

namespace {

UpdateLogClock logClock = nullptr;

} // namespace

void SetUpdateLogClock(UpdateLogClock clock) {
    logClock = clock;
}

QDateTime UpdateClockNow() {
    return logClock ? logClock() : QDateTime::currentDateTime();
}

void WriteUpdateLog(const QString& Message) {
    const QString programFolder = DM->programFolder();
    const QString folder = programFolder + QStringLiteral("UpdateErrLog/");
    QDir().mkpath(folder);

    TIniInfo& config = DM->MainConfig;
    config.setFilePath(folder);
    config.setFileName(UpdateClockNow().toString(QStringLiteral("yyyyMMdd")) +
                       QStringLiteral("_NUMORA.Log"));
    config.WriteString(UpdateClockNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                       QStringLiteral("Log"), Message);
    // MainConfig is shared: without this step its next user would work on the day's log instead of
    // the settings.
    config.setFilePath(programFolder);
    config.setFileName(QStringLiteral("Config.Ini"));
}

} // namespace numora
