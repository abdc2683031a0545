#pragma once

#include <QByteArray>
#include <QString>

namespace numora {

// What the update server offers, as one check found it.
struct UpdateOffer {
    // The offered version is newer than the local one (and, with
    // NUMORA_UPDATE_KEY, the version file carries a valid signature).
    bool newer = false;
    // The local version number, -1 when the program file has none.
    int local = -1;
    // The offered version number.
    int offered = 0;
    // The package's SHA-256 that the version file names ("#package-sha256=");
    // with NUMORA_UPDATE_KEY a newer offer always has one.
    QByteArray packageDigest;
    // The offer's identity: a SHA-256 (hex) over the offered version and the
    // package digest.
    QByteArray identity;
};

// Asks the update server whether it offers a newer version than the one of
// the program file "NUMORA" in the program folder. URL is the full address of
// the version file. Shows nothing: a failed check is written to the update
// log and answers false.
bool CheckForUpdate(const QString& URL);

// The same check, with what the offer is. With NUMORA_UPDATE_KEY a newer
// offer counts only when the version file's detached signature (URL plus
// ".sig") holds and the file names the package's SHA-256; a refused one is
// written to the update log and the journal, and is no offer.
UpdateOffer CheckUpdateOffer(const QString& URL);

} // namespace numora
