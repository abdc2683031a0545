#pragma once

#include <QString>

namespace numora {

// Asks the update server whether it offers a newer version than the one of
// the program file "NUMORA" in the program folder. URL is the full address of
// the version file. Shows nothing: a failed check is written to the update
// log and answers false.
bool CheckForUpdate(const QString& URL);

} // namespace numora
