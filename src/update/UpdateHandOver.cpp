#include "update/UpdateHandOver.h"

#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/service/Log.h"
#include "platform/text/Text.h"
#include "update/PackageDownload.h"
#include "update/PackageSignature.h"
#include "update/UpdateCheck.h"
#include "update/UpdateServer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace numora {

namespace {

QProcessEnvironment UpdaterEnvironment() {
    // The updater is a program of its own, fetched from the network: it gets
    // none of this installation's secrets (the database account).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("NUMORA_DB_")))
            environment.remove(name);
    return environment;
}

// Started detached and without a shell. A cabinet carries no Unix
// permissions, so an unpacked updater gets its owner-execute bit here.
// Empty when it started, else why it did not (a file that is not a program
// for this system, a folder mounted without exec, ...).
QString startUpdater(const QString& updater) {
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    QProcess process;
    process.setProgram(updater);
    process.setArguments({QString::fromUtf16(UpdaterParameter)});
    process.setProcessEnvironment(UpdaterEnvironment());
    if (process.startDetached())
        return {};
    return process.errorString().isEmpty() ? QStringLiteral("The updater could not be started.")
                                           : process.errorString();
}

} // namespace

bool UpdateHandOver() {
    const QString server = UpdateServerAddress();
    if (server.isEmpty()) {
        qCInfo(lcUpdate, "NUMORA_UPDATE_URL is empty or \"off\": the self-update is switched off.");
        return false;
    }
    if (!CheckForUpdate(server + QString::fromUtf16(VersionFilePath)))
        return false;

    const QString updater = DM->programFolder() + QString::fromUtf16(UpdaterFileName);
    // With signed updates an updater in the folder is not trusted by itself:
    // it goes, and only one unpacked from a package whose signature held in
    // this run is started.
    if (UpdatesSigned())
        QFile::remove(updater);
    if (!QFileInfo(updater).isFile())
        DownloadUpdatePackage(server + QString::fromUtf16(PackagePath));
    if (EndRequest::filed())
        return false;
    QString failure;
    if (QFileInfo(updater).isFile()) {
        failure = startUpdater(updater);
        if (failure.isEmpty())
            return true;
    }
    // An updater that is missing or cannot run: this version goes on.
    ShowMessageBox(QStringLiteral("업데이트를 진행 할 수 없습니다.\r\nVexa_Update.exe 파일없음."),
                   TrimBlanks(failure), ButtonOk, true);
    // One that cannot run (cut short, damaged) goes, so that the next start
    // fetches it again instead of failing on it for good.
    if (!failure.isEmpty())
        QFile::remove(updater);
    return false;
}

} // namespace numora
