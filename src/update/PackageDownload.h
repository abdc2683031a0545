#pragma once

#include <QString>

namespace numora {

// Downloads the updater package from URL to "UpdateV.cab" in the program
// folder and unpacks it there. With NUMORA_UPDATE_KEY set, the package is
// first checked against its detached signature ("UpdateV.cab.sig" beside
// it). A failed download or a refused signature is shown to the operator
// (and logged); nothing is written or unpacked then. A download given up
// because the program is ending shows nothing.
void DownloadUpdatePackage(const QString& URL);

// Unpacks a downloaded package into the program folder and deletes it, when
// its name contains ".cab" in any letter case; the updater is made
// executable. A file that could not be written (a full disk) is reported
// once; other failures are ignored.
void UnpackUpdatePackage(const QString& FileName);

} // namespace numora
