#include "update/PackageDownload.h"

#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/CabFile.h"
#include "platform/HttpClient.h"
#include "platform/Text.h"
#include "update/UpdateServer.h"

#include <QFile>
#include <QSaveFile>

#include <exception>

namespace numora {

namespace {

constexpr int ReadTimeoutMs = 5000;
// A server that trickles a byte now and then never trips the read time-out.
constexpr int DownloadTimeoutMs = 120000;
// Far above any updater package; stops a broken server from filling memory.
constexpr qint64 MaxPackageBytes = qint64(256) << 20;

// Written to a temporary file and renamed, so that no half-written package
// is ever left under the package's name. Empty on success, else why not.
QString writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

QString download(const QString& url, const QString& target) {
    HttpClient client;
    client.setIdleTimeoutMs(ReadTimeoutMs);
    client.setTotalTimeoutMs(DownloadTimeoutMs);
    client.setMaxBodyBytes(MaxPackageBytes);
    const HttpClient::Response response = client.get(url);
    if (!response.completed())
        return response.error;
    if (response.status < 200 || response.status > 299)
        return response.statusLine;
    return writeWhole(target, response.body);
}

} // namespace

void DownloadUpdatePackage(const QString& URL) {
    const QString target = DM->ProgramFolder() + QString::fromUtf16(PackageFileName);
    const QString failure = download(URL, target);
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
        cab.setTargetPath(DM->ProgramFolder());
        cab.ExtractAll();
        QFile::remove(FileName);
    } catch (const std::exception&) {
        // A failure inside the unpacking leaves the package where it is.
    }
}

} // namespace numora
