#pragma once

#include "data/TIniInfo.h"
#include "data/TOneInstance.h"
#include "platform/firebird/Firebird.h"

#include <QString>

namespace numora {

// The data module: the parts that the whole program shares for the whole
// run. Created before the main window; destroyed at program end.
class TDM {
public:
    // programFolder ends with a separator; programFileName is the file name
    // of the running program (the single-instance guard's name).
    TDM(const QString& programFolder, const QString& programFileName);
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    const QString& programFolder() const { return FProgramFolder; }

    // The name of this PC; option rows use its first 50 characters.
    static QString ComputerName();
    QString pcKey() const { return ComputerName().left(50); }

    TOneInstance OneInstance1; // loaded first: a later copy must end before anything else
    fb::Database dbSvr;
    TIniInfo MainConfig;

private:
    void DataModuleCreate();
    void DataModuleDestroy() noexcept;

    QString FProgramFolder;
};

// The one data module of the running program (null before it exists).
extern TDM* DM;

} // namespace numora
