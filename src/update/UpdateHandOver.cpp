#include "update/UpdateHandOver.h"

#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "update/PackageDownload.h"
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

// Started detached and without a shell; whether it starts is not examined,
// as this program ends either way. A cabinet carries no Unix permissions, so
// an unpacked updater gets its owner-execute bit here.
void startUpdater(const QString& updater) {
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    QProcess process;
    process.setProgram(updater);
    process.setArguments({QString::fromUtf16(UpdaterParameter)});
    process.setProcessEnvironment(UpdaterEnvironment());
    process.startDetached();
}

} // namespace

bool UpdateHandOver() {
    const QString server = UpdateServerAddress();
    if (!CheckForUpdate(server + QString::fromUtf16(VersionFilePath)))
        return false;

    const QString updater = DM->ProgramFolder() + QString::fromUtf16(UpdaterFileName);
    if (!QFileInfo(updater).isFile())
        DownloadUpdatePackage(server + QString::fromUtf16(PackagePath));
    if (QFileInfo(updater).isFile()) {
        startUpdater(updater);
        return true;
    }
    ShowMessageBox(QStringLiteral("업데이트를 진행 할 수 없습니다.\r\nVexa_Update.exe 파일없음."),
                   QString(), 1, true);
    return false;
}

} // namespace numora
