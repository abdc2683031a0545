#include "messages/ErrorLog.h"

#include "data/TDM.h"

#include <QDir>

namespace numora {

void WriteErrorLog(const QString& LogText, QDateTime (*clock)()) {
    if (!DM)
        return;
    const auto today = [clock] { return clock().toString(QStringLiteral("yyyyMMdd")); };
    const QString folder = DM->programFolder() + QStringLiteral("NUMORA_Errlog");
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        return;
    TIniInfo& config = DM->MainConfig;
    config.setFilePath(folder + QStringLiteral("/"));
    config.setFileName(today() + QStringLiteral("DID_ERR.log"));
    // Section date and key time are read apart, as the file date was: around
    // midnight they may differ, and the entry still lands in a sane place.
    const QString section = QStringLiteral("DATE[") + today() + QStringLiteral("]");
    const QString key =
        QStringLiteral(" ERROR ") + clock().toString(QStringLiteral("HH:mm:ss.zzz"));
    config.WriteString(section, key, LogText);
    config.use(QStringLiteral("Config.Ini"));
}

} // namespace numora
