#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

namespace numora {

// An Ed25519 key (RFC 8032), through OpenSSL. A detached signature is the
// 64 bytes that `openssl pkeyutl -sign -rawin` writes for a file.
class Ed25519Key {
public:
    // A public key from the base64 text of its SubjectPublicKeyInfo: the one
    // line between the BEGIN and END lines that `openssl pkey -pubout`
    // prints. nullopt for any other text or another kind of key.
    static std::optional<Ed25519Key> fromPublicText(const QByteArray& text);
    // A private key from an unencrypted PEM file's content ("BEGIN PRIVATE
    // KEY", as `openssl genpkey -algorithm ed25519` writes it); nullopt for
    // anything else.
    static std::optional<Ed25519Key> fromPrivatePem(const QByteArray& pem);

    // True only when signature is the key's valid signature of data.
    bool verifies(const QByteArray& data, const QByteArray& signature) const;
    // The signature of data; empty for a public key, or when signing fails.
    QByteArray sign(const QByteArray& data) const;
    // The public half in the text form that fromPublicText() reads.
    QByteArray publicText() const;

    static constexpr qsizetype SignatureBytes = 64;

private:
    struct Handle;
    explicit Ed25519Key(std::shared_ptr<const Handle> handle, bool isPrivate);

    std::shared_ptr<const Handle> FHandle;
    bool FPrivate = false;
};

} // namespace numora
