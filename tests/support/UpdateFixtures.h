#pragma once

#include "data/TDM.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace numora::test {

// A fresh program folder with a data module on it, installed as DM for the
// lifetime of the object.
class TempProgramFolder {
public:
    TempProgramFolder();
    // On a folder of the caller's (a small tmpfs), which must end with "/".
    explicit TempProgramFolder(const QString& folder);
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    // The folder, with a trailing "/".
    QString path() const { return FFolder; }
    QString file(const QString& name) const { return path() + name; }

private:
    void open();

    QTemporaryDir FDir;
    QString FFolder;
    std::unique_ptr<TDM> FDM;
};

// A real linked ELF program file carrying the version note a.b.c.d: a copy of
// the running test program (which links a note of its own) with the note's
// numbers patched. An empty text on success, else what went wrong.
QString WriteVersionedProgram(const QString& path, std::uint32_t a, std::uint32_t b,
                              std::uint32_t c, std::uint32_t d);

// The same program whose note has another type, so that it carries no version.
QString WriteUnversionedProgram(const QString& path);

// Sets the version note of a program file (the built program, say) to
// a.b.c.d in place. An empty text on success, else what went wrong.
QString SetVersionNote(const QString& path, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                       std::uint32_t d);

// Makes a cabinet with gcab from files relative to sourceFolder (stored as
// "sub\\name" for "sub/name", with each file's modification time in UTC). An
// empty text on success, else gcab's output.
QString MakeCabinet(const QString& cabinet, const QString& sourceFolder, const QStringList& files,
                    bool compress);

// Replaces the one occurrence of `from` in a file with `to` (same length),
// to make fixtures that no well-behaved tool writes. False when `from` is
// not found exactly once.
bool PatchFileBytes(const QString& path, const QByteArray& from, const QByteArray& to);

// Closes every modal dialog that opens while it exists (the program's message
// box and plain message boxes), after noting its title and text as
// "title|text".
class ModalRecorder {
public:
    ModalRecorder();
    const QStringList& seen() const { return FSeen; }

private:
    void closeActiveModal();

    QTimer FTimer;
    QStringList FSeen;
};

// Runs a program to its end (60 s at most). Empty when it ended with status
// 0, else what went wrong with what it wrote. output, when given, gets its
// standard output.
QString RunProgram(const QString& program, const QStringList& arguments,
                   QByteArray* output = nullptr);

// An Ed25519 key made with openssl for signed updates: the private key file
// and the public key's text for NUMORA_UPDATE_KEY, as the signing tool
// prints it. error is empty when both were made.
struct SigningKey {
    QString privateKey;
    QByteArray publicText;
    QString error;
};
SigningKey MakeSigningKey(const QString& privateKeyFile);

// Signs a file with the signing tool (tools/numora_sign), which writes
// file + ".sig"; the signature's bytes, empty when signing failed.
QByteArray SignWithTool(const QString& privateKey, const QString& file);

// A release signed with the signing tool (numora_sign --release): the version
// file offering `offered` and naming the package's SHA-256, and the
// detached signatures of both. error is empty when all were made.
struct SignedRelease {
    QByteArray versionFile;
    QByteArray versionSignature;
    QByteArray package;
    QByteArray packageSignature;
    QString error;
};
SignedRelease SignRelease(const QString& privateKey, int offered, const QByteArray& package);

// Writes a file, creating its folder; false when that fails.
bool WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

} // namespace numora::test
