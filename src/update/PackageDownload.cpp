#include "update/PackageDownload.h"

#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/files/CabFile.h"
#include "platform/files/FileReplacement.h"
#include "platform/text/Text.h"
#include "update/PackageSignature.h"
#include "update/UpdateServer.h"

#include <QFile>

#include <exception>
#include <utility>

namespace numora {

namespace {

// A server that trickles a byte now and then never trips the read time-out.
constexpr int DownloadTimeoutMs = 120000;
// Far above any updater package; stops a broken server from filling memory.
constexpr qint64 MaxPackageBytes = qint64(256) << 20;

// Written under a temporary name and renamed when whole and flushed, so that
// no half-written package is ever left under the package's name. Empty on
// success, else why not.
QString writeWhole(const QString& path, const QByteArray& bytes) {
    FileReplacement file(path);
    if (!file.write(bytes) || !file.commit())
        return file.errorString();
    return {};
}

// The package in memory; empty when it came whole, else why not.
QString fetch(const QString& url, QByteArray& package, bool& abandoned) {
    HttpClient::Response response =
        UpdateServerRequest(DownloadTimeoutMs, MaxPackageBytes).get(url);
    abandoned = response.abandoned;
    if (!response.completed())
        return response.error;
    if (response.status < 200 || response.status > 299)
        return response.statusLine;
    package = std::move(response.body);
    return {};
}

QString download(const QString& url, const QString& target, bool& abandoned) {
    QByteArray package;
    const QString failure = fetch(url, package, abandoned);
    return failure.isEmpty() ? writeWhole(target, package) : failure;
}

// Unpacks a verified package; empty when it was unpacked whole and gave the
// updater, else why not.
QString unpackVerified(const QByteArray& package) {
    TCABFile cab;
    cab.setCABFile(DM->programFolder() + QString::fromUtf16(PackageFileName));
    cab.setCABBytes(package);
    cab.setTargetPath(DM->programFolder());
    cab.setExecutables({QString::fromUtf16(UpdaterFileName)});
    const bool whole = cab.ExtractAll();
    if (whole && cab.writtenFiles().contains(QString::fromUtf16(UpdaterFileName)))
        return {};
    return !cab.failedFile().isEmpty()
               ? QStringLiteral("Unpacking the verified package stopped at %1: %2.")
                     .arg(cab.failedFile(), cab.failureReason())
           : whole ? QStringLiteral("The verified package holds no Vexa_Update.exe at its root.")
                   : QStringLiteral("The verified package could not be unpacked whole; nothing is "
                                    "started.");
}

} // namespace

void DownloadUpdatePackage(const QString& URL) {
    const QString target = DM->programFolder() + QString::fromUtf16(PackageFileName);
    bool abandoned = false;
    const QString failure = download(URL, target, abandoned);
    // The program is ending: nothing to report, nothing to unpack.
    if (abandoned)
        return;
    if (!failure.isEmpty()) {
        ShowMessageBox(QStringLiteral("[ERROR] HTTP Exception 업데이트 진행 불가!"),
                       TrimBlanks(failure), ButtonOk, true);
        return;
    }
    UnpackUpdatePackage(target);
}

bool DownloadSignedUpdatePackage(const QString& URL, const QByteArray& digest, QString& failure) {
    QByteArray package;
    bool abandoned = false;
    failure = fetch(URL, package, abandoned);
    // Checked while the package is in memory: a refused one is never written.
    if (failure.isEmpty())
        failure = RefusedSignature(package, URL + QString::fromUtf16(SignatureSuffix),
                                   QStringLiteral("package"));
    if (failure.isEmpty() && Sha256Hex(package) != digest)
        failure = QStringLiteral("The package's SHA-256 %1 is not the one that the signed version "
                                 "file names (%2): it is not the package of the offered version, "
                                 "and is refused.")
                      .arg(QString::fromLatin1(Sha256Hex(package)), QString::fromLatin1(digest));
    if (abandoned || UpdateAbandoned())
        return false;
    if (!failure.isEmpty()) {
        ShowMessageBox(QStringLiteral("[ERROR] HTTP Exception 업데이트 진행 불가!"),
                       TrimBlanks(failure), ButtonOk, true);
        failure.clear();
        return false;
    }
    failure = unpackVerified(package);
    return failure.isEmpty();
}

void UnpackUpdatePackage(const QString& FileName) {
    if (!FileName.toUpper().contains(QStringLiteral(".CAB")))
        return;
    try {
        TCABFile cab;
        cab.setCABFile(FileName);
        cab.setTargetPath(DM->programFolder());
        cab.setExecutables({QString::fromUtf16(UpdaterFileName)});
        cab.ExtractAll();
        QFile::remove(FileName);
        // One report for the unpacking, however many files it did not write.
        if (!cab.failedFile().isEmpty())
            ShowMessageBox(
                cab.failureReason(),
                QStringLiteral("Unpacking %1 stopped at %2.").arg(FileName, cab.failedFile()),
                ButtonOk, true);
    } catch (const std::exception&) {
        // A failure inside the unpacking leaves the package where it is.
    }
}

} // namespace numora
