/*
 * Reads Ed25519 keys from text and signs, checks and exports with them through OpenSSL. Both
 * factories parse into an EVP_PKEY, hand it at once to a shared Handle and only then look at the
 * kind of key, so their later early returns release it too. The private flag set there decides
 * whether sign() does anything, while verifies() and publicText() need only the public half, which
 * a private key carries as well.
 */
#include "platform/net/Ed25519Key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <utility>

namespace numora {

// Owns one EVP_PKEY. Copies of an Ed25519Key share the Handle, and the last one to go frees the
// key; a copied Handle would free it twice.
struct Ed25519Key::Handle {
    explicit Handle(EVP_PKEY* key) : key(key) {}
    ~Handle() { EVP_PKEY_free(key); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    EVP_PKEY* key;
};

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
struct BioDeleter {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// Refuses a key that asks for a passphrase instead of asking on a terminal.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

const unsigned char* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

Ed25519Key::Ed25519Key(std::shared_ptr<const Handle> handle, bool isPrivate)
    : FHandle(std::move(handle)), FPrivate(isPrivate) {}

std::optional<Ed25519Key> Ed25519Key::fromPublicText(const QByteArray& text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    // d2i_PUBKEY moves this pointer past the bytes it used. A 44-byte key followed by one stray
    // byte leaves it one short of the end, and the text is refused.
    const unsigned char* at = bytesOf(decoded.decoded);
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &at, static_cast<long>(decoded.decoded.size()));
    if (!key)
        return std::nullopt;
    auto handle = std::make_shared<const Handle>(key);
    // The whole text is the key, and the key is one of ours.
    if (at != bytesOf(decoded.decoded) + decoded.decoded.size() ||
        EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519)
        return std::nullopt;
    return Ed25519Key(std::move(handle), false);
}

std::optional<Ed25519Key> Ed25519Key::fromPrivatePem(const QByteArray& pem) {
    const Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return std::nullopt;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr);
    if (!key)
        return std::nullopt;
    auto handle = std::make_shared<const Handle>(key);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519)
        return std::nullopt;
    return Ed25519Key(std::move(handle), true);
}

bool Ed25519Key::verifies(const QByteArray& data, const QByteArray& signature) const {
    if (signature.size() != SignatureBytes)
        return false;
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value for
    // other errors, so the result is compared with 1 and not used as a truth value.
    const Context context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named.
    return context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, FHandle->key) == 1 &&
           EVP_DigestVerify(context.get(), bytesOf(signature), signature.size(), bytesOf(data),
                            data.size()) == 1;
}

QByteArray Ed25519Key::sign(const QByteArray& data) const {
    if (!FPrivate)
        return {};
    const Context context(EVP_MD_CTX_new());
    QByteArray signature(SignatureBytes, '\0');
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    size_t length = signature.size();
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, FHandle->key) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytesOf(data), data.size()) != 1 ||
        length != static_cast<size_t>(SignatureBytes))
        return {};
    return signature;
}

QByteArray Ed25519Key::publicText() const {
    unsigned char* der = nullptr;
    // Given a null der, i2d_PUBKEY allocates the buffer itself; it has to live until toBase64()
    // has read it, because fromRawData-like sharing is not involved but the copy is made there.
    const int length = i2d_PUBKEY(FHandle->key, &der);
    if (length <= 0)
        return {};
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(der), length).toBase64();
    OPENSSL_free(der);
    return text;
}

} // namespace numora
