#pragma once

#include <QString>

namespace numora {

// Moves every "*.wav" lying directly in the program folder into its folder
// "wav", replacing files of the same name there. The folder is not created;
// every failure is ignored.
void MoveWaveFiles(const QString& programFolder);

} // namespace numora
