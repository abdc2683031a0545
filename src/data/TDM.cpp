/*
 * Sets the configuration file name and database login at construction and disconnects at
 * destruction; it opens no connection itself.
 */
#include "data/TDM.h"

#include <QtGlobal>

#include <unistd.h>

namespace numora {

// Neither constructor nor destructor sets this pointer.
TDM* DM = nullptr;

TDM::TDM(const QString& programFolder, const QString& programFileName)
    : OneInstance1(programFolder, programFileName), MainConfig(programFolder),
      FProgramFolder(programFolder) {
    DataModuleCreate();
}

TDM::~TDM() {
    DataModuleDestroy();
}

void TDM::DataModuleCreate() {
    MainConfig.setFileName(QStringLiteral("Config.Ini"));
    dbSvr.disconnect();
    dbSvr.setSqlDialect(3);
    // The account is an installation setting, never a constant of the program.
    const QString user = qEnvironmentVariable("NUMORA_DB_USER");
    // An unset and an empty variable both select the default; the password has none.
    dbSvr.setUserName(user.isEmpty() ? QStringLiteral("SYSDBA") : user);
    dbSvr.setPassword(qEnvironmentVariable("NUMORA_DB_PASSWORD"));
}

void TDM::DataModuleDestroy() noexcept {
    dbSvr.disconnect();
}

QString TDM::ComputerName() {
    // Zero-filled, and gethostname() gets only 255 bytes, so even a cut name stays terminated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

} // namespace numora
