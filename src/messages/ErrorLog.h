#pragma once

#include <QDateTime>
#include <QString>

namespace numora {

// Appends one entry to the day's error log in the folder "NUMORA_Errlog" of
// the program folder, through DM->MainConfig, which afterwards names
// "Config.Ini" in the program folder again. Best effort: a log that cannot be
// written is skipped without a word. The clock is read apart for the file
// name, the section and the key.
void WriteErrorLog(const QString& LogText, QDateTime (*clock)() = &QDateTime::currentDateTime);

} // namespace numora
