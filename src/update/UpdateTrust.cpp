/*
 * Decides whether unsigned updates may be taken: a signing key or explicit consent settles it at
 * once, otherwise the program file is looked up in dpkg's file list and a match yields the refusal
 * text.
 */
#include "update/UpdateTrust.h"

#include "data/TDM.h"
#include "update/PackageSignature.h"
#include "update/UpdateServer.h"

#include <QFile>
#include <QFileInfo>

namespace numora {

namespace {

QString gPackageFileList;

QString packageFileList() {
    return gPackageFileList.isEmpty() ? QStringLiteral("/var/lib/dpkg/info/numora.list")
                                      : gPackageFileList;
}

// Blanks and letter case do not matter, so " Yes " accepts, while "1", "true" or an unset variable
// does not.
bool unsignedAccepted() {
    return qEnvironmentVariable("NUMORA_UPDATE_UNSIGNED")
               .trimmed()
               .compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

} // namespace

void SetPackageFileList(const QString& path) {
    gPackageFileList = path;
}

bool InstalledByPackage(const QString& programFile) {
    // The canonical path is empty for a file that does not exist, so a missing program counts as
    // not installed by the package, as does a list that cannot be opened.
    const QString program = QFileInfo(programFile).canonicalFilePath();
    QFile list(packageFileList());
    if (program.isEmpty() || !list.open(QIODevice::ReadOnly))
        return false;
    while (!list.atEnd()) {
        const QString listed = QFile::decodeName(list.readLine().trimmed());
        // The second comparison resolves links in the listed path: with /bin linked to /usr/bin,
        // the entry /bin/x matches the program /usr/bin/x.
        if (!listed.isEmpty() &&
            (listed == program || QFileInfo(listed).canonicalFilePath() == program))
            return true;
    }
    return false;
}

QString RefusedUnsignedUpdates() {
    if (UpdatesSigned() || unsignedAccepted())
        return {};
    const QString program = DM->programFolder() + QString::fromUtf16(ProgramFileName);
    if (!InstalledByPackage(program))
        return {};
    return QStringLiteral(
               "The self-update is refused: %1 was installed by the package numora, whose "
               "updates come from apt, and NUMORA_UPDATE_KEY is not set, so the update server "
               "%2 could hand this PC any program to run. Set NUMORA_UPDATE_KEY (signed "
               "updates), NUMORA_UPDATE_URL=off (apt only), or NUMORA_UPDATE_UNSIGNED=yes to "
               "accept unsigned updates, in /etc/numora/numora.env.")
        .arg(program, UpdateServerAddress());
}

} // namespace numora
