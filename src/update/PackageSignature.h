#pragma once

#include <QByteArray>
#include <QString>

namespace numora {

// True when NUMORA_UPDATE_KEY is set: every updater package must then carry
// a valid detached signature made with that Ed25519 key, and the updater is
// started only when it was unpacked from such a package.
bool UpdatesSigned();

// Checks a file fetched from the update server (the version file, the
// package; `what` names it in the reason) against NUMORA_UPDATE_KEY:
// fetches its detached signature from signatureURL (the file's address plus
// ".sig") and verifies it over the file's bytes. Empty when the file may be
// used (always while the key is unset); else why not: the key is no Ed25519
// public key, the signature is missing or cannot be fetched, or it does not
// match. Nothing is written.
QString RefusedSignature(const QByteArray& bytes, const QString& signatureURL, const QString& what);

// The lower-case hex SHA-256 of bytes, as a signed version file names the
// package.
QByteArray Sha256Hex(const QByteArray& bytes);

} // namespace numora
