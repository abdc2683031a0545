#pragma once

#include <QString>

namespace numora {

// Downloads the updater package from URL to "UpdateV.cab" in the program
// folder and unpacks it there. A failed download is shown to the operator
// (and logged); nothing is unpacked then.
void DownloadUpdatePackage(const QString& URL);

// Unpacks a downloaded package into the program folder and deletes it, when
// its name contains ".cab" in any letter case. Failures are ignored.
void UnpackUpdatePackage(const QString& FileName);

} // namespace numora
