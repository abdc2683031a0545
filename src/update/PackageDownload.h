#pragma once

#include <QString>

namespace numora {

// Downloads the updater package from URL to "UpdateV.cab" in the program
// folder and unpacks it there. A failed download is shown to the operator
// (and logged); nothing is unpacked then. A download given up because the
// program is ending shows nothing.
void DownloadUpdatePackage(const QString& URL);

// With NUMORA_UPDATE_KEY: downloads the package from URL into memory, checks
// its detached signature ("UpdateV.cab.sig" beside it) and that its SHA-256
// is `digest`, the one the signed version file names, and unpacks exactly
// those bytes into the program folder; no package file is written. True
// only when the cabinet was unpacked whole and gave the updater. A refused
// or failed download is shown (and logged) as a failed download; a failed
// unpacking leaves its reason in `failure` for the caller's report. A
// download given up because the program is ending shows nothing.
bool DownloadSignedUpdatePackage(const QString& URL, const QByteArray& digest, QString& failure);

// Unpacks a downloaded package into the program folder and deletes it, when
// its name contains ".cab" in any letter case; the updater is made
// executable. A file that could not be written (a full disk) is reported
// once; other failures are ignored.
void UnpackUpdatePackage(const QString& FileName);

} // namespace numora
