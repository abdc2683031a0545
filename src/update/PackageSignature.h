#pragma once

#include <QByteArray>
#include <QString>

namespace numora {

// True when NUMORA_UPDATE_KEY is set: every updater package must then carry
// a valid detached signature made with that Ed25519 key, and the updater is
// started only when it was unpacked from such a package.
bool UpdatesSigned();

// Checks a downloaded package against NUMORA_UPDATE_KEY: fetches its
// detached signature from signatureURL (the package's address plus ".sig")
// and verifies it over the package's bytes. Empty when the package may be
// used (always while the key is unset); else why not: the key is no Ed25519
// public key, the signature is missing or cannot be fetched, or it does not
// match. Nothing is written.
QString RefusedPackageSignature(const QByteArray& package, const QString& signatureURL);

} // namespace numora
