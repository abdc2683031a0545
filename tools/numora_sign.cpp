// Signs an updater package for boards that check updates with
// NUMORA_UPDATE_KEY, on the machine that keeps the private key:
//
//   numora_sign PRIVATE_KEY.pem UpdateV.cab    writes UpdateV.cab.sig
//   numora_sign --public PRIVATE_KEY.pem       prints the NUMORA_UPDATE_KEY value
//
// The key is an unencrypted Ed25519 key in PEM, as
// `openssl genpkey -algorithm ed25519 -out PRIVATE_KEY.pem` makes it. The
// signature is the 64 bytes that `openssl pkeyutl -sign -rawin` would write.

#include "platform/files/FileReplacement.h"
#include "platform/net/Ed25519Key.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <optional>

using numora::Ed25519Key;
using numora::FileReplacement;

namespace {

std::optional<QByteArray> readFile(const char* path) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "numora_sign: cannot read %s: %s\n", path,
                     qPrintable(file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<Ed25519Key> readKey(const char* path) {
    const auto pem = readFile(path);
    if (!pem)
        return std::nullopt;
    auto key = Ed25519Key::fromPrivatePem(*pem);
    if (!key)
        std::fprintf(stderr,
                     "numora_sign: %s is no unencrypted Ed25519 private key in PEM "
                     "(make one with: openssl genpkey -algorithm ed25519 -out %s)\n",
                     path, path);
    return key;
}

int usage() {
    std::fprintf(stderr,
                 "usage: numora_sign PRIVATE_KEY.pem FILE     (writes FILE.sig)\n"
                 "       numora_sign --public PRIVATE_KEY.pem (prints NUMORA_UPDATE_KEY)\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3)
        return usage();
    if (QByteArray(argv[1]) == "--public") {
        const auto key = readKey(argv[2]);
        if (!key)
            return 1;
        std::printf("%s\n", key->publicText().constData());
        return 0;
    }

    const auto key = readKey(argv[1]);
    const auto package = key ? readFile(argv[2]) : std::nullopt;
    if (!package)
        return 1;
    const QByteArray signature = key->sign(*package);
    if (signature.isEmpty() || !key->verifies(*package, signature)) {
        std::fprintf(stderr, "numora_sign: signing %s failed\n", argv[2]);
        return 1;
    }
    const QString target = QFile::decodeName(argv[2]) + QStringLiteral(".sig");
    FileReplacement file(target, 0644);
    if (!file.write(signature) || !file.commit()) {
        std::fprintf(stderr, "numora_sign: cannot write %s: %s\n", qPrintable(target),
                     qPrintable(file.errorString()));
        return 1;
    }
    std::printf("%s\n", qPrintable(target));
    return 0;
}
