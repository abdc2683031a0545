#include "update/PackageSignature.h"

#include "platform/net/Ed25519Key.h"
#include "update/UpdateServer.h"

#include <QCryptographicHash>
#include <QtGlobal>

namespace numora {

namespace {

// A detached Ed25519 signature is 64 bytes; room for a little more, so that
// a wrong file is refused for what it is rather than for its size.
constexpr qint64 MaxSignatureBytes = 4096;
constexpr int SignatureTimeoutMs = 30000;

QByteArray keyText() {
    return qgetenv("NUMORA_UPDATE_KEY").trimmed();
}

} // namespace

bool UpdatesSigned() {
    return !keyText().isEmpty();
}

QString RefusedSignature(const QByteArray& bytes, const QString& signatureURL,
                         const QString& what) {
    if (!UpdatesSigned())
        return {};
    // A key that cannot be read accepts nothing: updates stay off rather than
    // going on unchecked.
    const auto key = Ed25519Key::fromPublicText(keyText());
    if (!key)
        return QStringLiteral("NUMORA_UPDATE_KEY is not an Ed25519 public key (the base64 line "
                              "of `openssl pkey -pubout`); no update is accepted.");

    const HttpClient::Response response =
        UpdateServerRequest(SignatureTimeoutMs, MaxSignatureBytes).get(signatureURL);
    if (!response.completed())
        return signatureURL + QStringLiteral(": ") + response.error;
    if (response.status < 200 || response.status > 299)
        return signatureURL + QStringLiteral(": ") + response.statusLine;
    if (!key->verifies(bytes, response.body))
        return QStringLiteral("The signature %1 does not match the %2 and "
                              "NUMORA_UPDATE_KEY; the %2 is refused.")
            .arg(signatureURL, what);
    return {};
}

QByteArray Sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace numora
