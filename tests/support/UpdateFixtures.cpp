/*
 * Makes the files, programs, cabinets, keys and signatures that update tests work on, mostly by
 * running outside tools and patching bytes. Versioned programs start as copies of the running test
 * program, whose linked note is found by its exact bytes and overwritten with bytes of the same
 * length. Functions that return a QString give an empty one on success, so failures pass up
 * unchanged. TempProgramFolder and ModalRecorder work through their lifetime instead: one holds
 * the global DM, the other a running timer.
 */
#include "support/UpdateFixtures.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>

// The version note as the build embeds it in the program, here 1.0.0.0, so
// that a copy of this test program is a real linked ELF file to patch.
asm(R"(
        .pushsection .note.numora.version, "a", @note
        .balign 4
        .long 7
        .long 16
        .long 1
        .asciz "NUMORA"
        .balign 4
        .long 1, 0, 0, 0
        .popsection
)");

namespace numora::test {

namespace {

// Lowest byte first, whatever the host's order: 258 (0x0102) becomes 02 01 00 00.
QByteArray le32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The bytes before the four version numbers, laid out as in the asm block: name length 7 ("NUMORA"
// and its null), content length 16 (four 32-bit numbers), the type, then the name padded to 8
// bytes. That makes 20 bytes, and the numbers follow at once.
QByteArray noteHeader(std::uint32_t type) {
    return le32(7) + le32(16) + le32(type) + QByteArray("NUMORA\0\0", 8);
}

QString copyOfThisProgram(const QString& path) {
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(path);
    if (!QFile::copy(QCoreApplication::applicationFilePath(), path))
        return QStringLiteral("cannot copy the test program to ") + path;
    // The copy takes over the permissions of the running program; if that is read-only, the
    // patching that follows could not write.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
    return {};
}

} // namespace

TempProgramFolder::TempProgramFolder() : FFolder(FDir.path() + u'/') {
    open();
}

TempProgramFolder::TempProgramFolder(const QString& folder) : FFolder(folder) {
    open();
}

// Process id and object address together make the name unique, between processes and between two
// folders alive in one process.
void TempProgramFolder::open() {
    // The instance guard's name must not collide with a parallel test program.
    FDM = std::make_unique<TDM>(path(), QStringLiteral("NUMORA-update-test-%1-%2")
                                            .arg(QCoreApplication::applicationPid())
                                            .arg(reinterpret_cast<quintptr>(this)));
    DM = FDM.get();
}

TempProgramFolder::~TempProgramFolder() {
    // DM is cleared first, so that it never points to a module already destroyed.
    DM = nullptr;
    FDM.reset();
}

QString WriteVersionedProgram(const QString& path, std::uint32_t a, std::uint32_t b,
                              std::uint32_t c, std::uint32_t d) {
    if (QString failure = copyOfThisProgram(path); !failure.isEmpty())
        return failure;
    const QByteArray linked = noteHeader(1) + le32(1) + le32(0) + le32(0) + le32(0);
    const QByteArray wanted = noteHeader(1) + le32(a) + le32(b) + le32(c) + le32(d);
    if (!PatchFileBytes(path, linked, wanted))
        return QStringLiteral("the version note was not found once in ") + path;
    return {};
}

QString WriteUnversionedProgram(const QString& path) {
    if (QString failure = copyOfThisProgram(path); !failure.isEmpty())
        return failure;
    // Only the type differs, so the note stays well formed and its numbers stay in place, but a
    // search for type 1 passes over it.
    if (!PatchFileBytes(path, noteHeader(1), noteHeader(2)))
        return QStringLiteral("the version note was not found once in ") + path;
    return {};
}

QString SetVersionNote(const QString& path, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                       std::uint32_t d) {
    QByteArray bytes = ReadFile(path);
    const QByteArray header = noteHeader(1);
    const qsizetype at = bytes.indexOf(header);
    // A second header would leave open which note counts, so it is refused. The last condition
    // makes sure that the 16 bytes to replace exist, as replace() could otherwise make the file
    // longer.
    if (at < 0 || bytes.indexOf(header, at + 1) >= 0 || at + header.size() + 16 > bytes.size())
        return QStringLiteral("the version note was not found once in ") + path;
    bytes.replace(at + header.size(), 16, QByteArray(le32(a) + le32(b) + le32(c) + le32(d)));
    return WriteFile(path, bytes) ? QString() : QStringLiteral("cannot write ") + path;
}

QString MakeCabinet(const QString& cabinet, const QString& sourceFolder, const QStringList& files,
                    bool compress) {
    QStringList arguments{QStringLiteral("-c")};
    if (compress)
        arguments << QStringLiteral("-z");
    // gcab runs inside sourceFolder, so a relative cabinet path would end up there instead of
    // where the caller meant.
    arguments << QFileInfo(cabinet).absoluteFilePath() << files;
    QProcess gcab;
    // Stored times are then the files' UTC times, whatever zone the test runs in.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    gcab.setProcessEnvironment(environment);
    gcab.setWorkingDirectory(sourceFolder);
    gcab.setProcessChannelMode(QProcess::MergedChannels);
    gcab.start(QStringLiteral("gcab"), arguments);
    // waitForFinished() is also false when gcab could not be started; errorString() then tells
    // why.
    if (!gcab.waitForFinished(60000) || gcab.exitStatus() != QProcess::NormalExit ||
        gcab.exitCode() != 0)
        return QStringLiteral("gcab failed: ") + gcab.errorString() + u' ' +
               QString::fromLocal8Bit(gcab.readAll());
    return {};
}

// A modal dialog's exec() blocks the caller but runs an event loop of its own, in which this timer
// goes on firing. The recorder therefore has to exist before the code that opens the dialog is
// called.
ModalRecorder::ModalRecorder() {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] { closeActiveModal(); });
    FTimer.start();
}

void ModalRecorder::closeActiveModal() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;
    QString text;
    // A plain QMessageBox gives its text directly; other dialogs are searched for a label named
    // lbMsgBox. A dialog with neither is still recorded, with nothing after the "|".
    if (const auto* box = qobject_cast<QMessageBox*>(dialog))
        text = box->text();
    else if (const auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbMsgBox")))
        text = label->text();
    FSeen << dialog->windowTitle() + u'|' + text;
    // Rejecting ends the dialog's exec(). With dialogs stacked, each tick closes the active one
    // and a later tick gets the next.
    dialog->reject();
}

bool PatchFileBytes(const QString& path, const QByteArray& from, const QByteArray& to) {
    // A different length would shift everything behind it and break the offsets stored in an ELF
    // file or cabinet.
    if (from.size() != to.size())
        return false;
    QByteArray bytes = ReadFile(path);
    const qsizetype at = bytes.indexOf(from);
    // Searching from at + 1 finds overlapping occurrences too: "aa" in "aaa" counts as two and is
    // refused.
    if (at < 0 || bytes.indexOf(from, at + 1) >= 0)
        return false;
    bytes.replace(at, to.size(), to);
    return WriteFile(path, bytes);
}

QString RunProgram(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.start(program, arguments);
    const bool ended = process.waitForFinished(60000);
    const QByteArray standardOutput = process.readAllStandardOutput();
    // Handed over on failure as well, so the caller has to go by the returned text and not by
    // whether there is output.
    if (output)
        *output = standardOutput;
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return QStringLiteral("%1 %2 failed: %3 %4%5")
        .arg(program, arguments.join(u' '), process.errorString(),
             QString::fromLocal8Bit(standardOutput),
             QString::fromLocal8Bit(process.readAllStandardError()));
}

SigningKey MakeSigningKey(const QString& privateKeyFile) {
    SigningKey key{privateKeyFile, {}, {}};
    key.error = RunProgram(QStringLiteral("openssl"),
                           {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                            QStringLiteral("ed25519"), QStringLiteral("-out"), privateKeyFile});
    // Runs only once the private key exists, so the error kept is that of the first step to fail.
    if (key.error.isEmpty())
        key.error = RunProgram(QStringLiteral(NUMORA_SIGN_TOOL),
                               {QStringLiteral("--public"), privateKeyFile}, &key.publicText);
    key.publicText = key.publicText.trimmed();
    return key;
}

QByteArray SignWithTool(const QString& privateKey, const QString& file) {
    if (!RunProgram(QStringLiteral(NUMORA_SIGN_TOOL), {privateKey, file}).isEmpty())
        return {};
    return ReadFile(file + QStringLiteral(".sig"));
}

// The tool works on files, so the release passes through a temporary folder and is read back into
// memory before that folder goes. For offered = 1200 the version file starts out with the line
// "#version=1200".
SignedRelease SignRelease(const QString& privateKey, int offered, const QByteArray& package) {
    SignedRelease release;
    QTemporaryDir dir;
    const QString versionFile = dir.filePath(QStringLiteral("NumoraV.inf"));
    const QString packageFile = dir.filePath(QStringLiteral("UpdateV.cab"));
    if (!WriteFile(versionFile, "[NUMORA]\r\n#version=" + QByteArray::number(offered) + "\r\n") ||
        !WriteFile(packageFile, package)) {
        release.error = QStringLiteral("cannot write the release's files");
        return release;
    }
    release.error = RunProgram(QStringLiteral(NUMORA_SIGN_TOOL),
                               {QStringLiteral("--release"), privateKey, versionFile, packageFile});
    // Read back after signing, because the text written above has no package hash yet and the
    // tool's version of the file is the one the signature covers. After a failure these fields may
    // be empty or partly filled; error decides.
    release.versionFile = ReadFile(versionFile);
    release.versionSignature = ReadFile(versionFile + QStringLiteral(".sig"));
    release.package = ReadFile(packageFile);
    release.packageSignature = ReadFile(packageFile + QStringLiteral(".sig"));
    return release;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// An empty file and one that cannot be opened give the same empty result.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace numora::test
