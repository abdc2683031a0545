// Signs a release for boards that check updates with NUMORA_UPDATE_KEY, on
// the machine that keeps the private key:
//
//   numora_sign --release PRIVATE_KEY.pem NumoraV.inf UpdateV.cab
//       names the package's SHA-256 in the version file (a line
//       "#package-sha256=", which replaces an earlier one), then writes
//       UpdateV.cab.sig and NumoraV.inf.sig: the signed version file binds
//       its offered version to exactly this package
//   numora_sign PRIVATE_KEY.pem FILE           writes FILE.sig
//   numora_sign --public PRIVATE_KEY.pem       prints the NUMORA_UPDATE_KEY value
//
// The key is an unencrypted Ed25519 key in PEM, as
// `openssl genpkey -algorithm ed25519 -out PRIVATE_KEY.pem` makes it. The
// signature is the 64 bytes that `openssl pkeyutl -sign -rawin` would write.

#include "platform/files/FileReplacement.h"
#include "platform/net/Ed25519Key.h"

#include <QCryptographicHash>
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
                 "usage: numora_sign --release PRIVATE_KEY.pem NumoraV.inf UpdateV.cab\n"
                 "                                            (names the package in the version\n"
                 "                                            file, writes both .sig files)\n"
                 "       numora_sign PRIVATE_KEY.pem FILE     (writes FILE.sig)\n"
                 "       numora_sign --public PRIVATE_KEY.pem (prints NUMORA_UPDATE_KEY)\n");
    return 2;
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
    FileReplacement file(path, 0644);
    if (file.write(bytes) && file.commit())
        return true;
    std::fprintf(stderr, "numora_sign: cannot write %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
}

// Writes path + ".sig"; false (said) when that fails.
bool signFile(const Ed25519Key& key, const char* path, const QByteArray& bytes) {
    const QByteArray signature = key.sign(bytes);
    if (signature.isEmpty() || !key.verifies(bytes, signature)) {
        std::fprintf(stderr, "numora_sign: signing %s failed\n", path);
        return false;
    }
    const QString target = QFile::decodeName(path) + QStringLiteral(".sig");
    if (!writeWhole(target, signature))
        return false;
    std::printf("%s\n", qPrintable(target));
    return true;
}

// The version file with one line naming the package's SHA-256, in the
// file's own line ends; nullopt (said) when it offers no version.
std::optional<QByteArray> namingPackage(const QByteArray& versionFile, const QByteArray& package) {
    const QByteArray end = versionFile.contains("\r\n") ? "\r\n" : "\n";
    QByteArray named;
    bool offers = false;
    for (QByteArray line : versionFile.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("#package-sha256="))
            continue;
        offers = offers || trimmed.startsWith("#version=");
        if (!line.isEmpty())
            named += line + end;
    }
    if (!offers) {
        std::fprintf(stderr, "numora_sign: the version file has no line \"#version=\"\n");
        return std::nullopt;
    }
    return named + "#package-sha256=" +
           QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + end;
}

int release(const char* keyPath, const char* versionPath, const char* packagePath) {
    const auto key = readKey(keyPath);
    const auto versionFile = key ? readFile(versionPath) : std::nullopt;
    const auto package = versionFile ? readFile(packagePath) : std::nullopt;
    if (!package)
        return 1;
    const auto named = namingPackage(*versionFile, *package);
    if (!named || !signFile(*key, packagePath, *package) ||
        !writeWhole(QFile::decodeName(versionPath), *named) || !signFile(*key, versionPath, *named))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 5 && QByteArray(argv[1]) == "--release")
        return release(argv[2], argv[3], argv[4]);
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
    const auto file = key ? readFile(argv[2]) : std::nullopt;
    return file && signFile(*key, argv[2], *file) ? 0 : 1;
}
