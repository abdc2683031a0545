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

QString download(const QString& url, const QString& target, bool& abandoned) {
    const HttpClient::Response response =
        UpdateServerRequest(DownloadTimeoutMs, MaxPackageBytes).get(url);
    abandoned = response.abandoned;
    if (!response.completed())
        return response.error;
    if (response.status < 200 || response.status > 299)
        return response.statusLine;
    // Checked while the package is in memory: a refused one is never written.
    const QString refused =
        RefusedPackageSignature(response.body, url + QString::fromUtf16(SignatureSuffix));
    if (!refused.isEmpty()) {
        abandoned = UpdateAbandoned();
        return refused;
    }
    return writeWhole(target, response.body);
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
