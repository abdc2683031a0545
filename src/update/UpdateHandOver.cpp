#include "update/UpdateHandOver.h"

#include "data/Health.h"
#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/service/Log.h"
#include "platform/text/Text.h"
#include "update/HandOverRecord.h"
#include "update/PackageDownload.h"
#include "update/PackageSignature.h"
#include "update/UpdateCheck.h"
#include "update/UpdateLog.h"
#include "update/UpdateServer.h"
#include "update/UpdateTrust.h"
#include "update/UpdaterLock.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace numora {

namespace {

// Put into the updater's environment when a service manager runs the board.
constexpr char HandedOverVariable[] = "NUMORA_HANDED_OVER";

const QString MissingUpdaterText =
    QStringLiteral("업데이트를 진행 할 수 없습니다.\r\nVexa_Update.exe 파일없음.");

bool underServiceManager() {
    return qEnvironmentVariableIsSet("INVOCATION_ID") || qEnvironmentVariableIsSet("NOTIFY_SOCKET");
}

QProcessEnvironment UpdaterEnvironment() {
    // The updater is a program of its own, fetched from the network: it gets
    // none of this installation's secrets (the database account).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("NUMORA_DB_")))
            environment.remove(name);
    // A board that the updater starts again under a service manager would not
    // be the service's: it ends at once (see StartedByUpdaterUnderService).
    if (underServiceManager())
        environment.insert(QString::fromLatin1(HandedOverVariable), QStringLiteral("1"));
    else
        environment.remove(QString::fromLatin1(HandedOverVariable));
    return environment;
}

// Started detached and without a shell, with the updater lock. A cabinet
// carries no Unix permissions, so an unpacked updater gets its
// owner-execute bit here. Empty when it started, else why it did not (a
// file that is not a program for this system, a folder mounted without
// exec, ...).
QString startUpdater(const QString& updater, UpdaterLock& lock) {
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    QProcess process;
    process.setProgram(updater);
    process.setArguments({QString::fromUtf16(UpdaterParameter)});
    process.setProcessEnvironment(UpdaterEnvironment());
    lock.inherited(true);
    const bool started = process.startDetached();
    lock.inherited(false);
    if (started)
        return {};
    return process.errorString().isEmpty() ? QStringLiteral("The updater could not be started.")
                                           : process.errorString();
}

QString timeText(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void report(const QString& message) {
    qCWarning(lcUpdate, "%s", qPrintable(message));
    WriteUpdateLog(message);
}

// The same version and the same offer as at the last hand-over: the
// updater did not raise the version. Said once per hand-over; true while
// the back-off lasts.
bool waitingAfterHandOver(HandOverRecord& record, const UpdateOffer& offer, qint64 now) {
    if (!record.sameAs(offer))
        return false;
    const qint64 next = record.nextTry(now);
    Health::updateHandOversFailed(record.attempts, next);
    if (now >= next)
        return false;
    if (!record.reported) {
        report(QStringLiteral("The updater was started %1 time(s) for version %2, last at %3, and "
                              "the program is still version %4: the board starts, and hands this "
                              "offer over again from %5 on, or as soon as the update server "
                              "offers another.")
                   .arg(record.attempts)
                   .arg(offer.offered)
                   .arg(timeText(record.time))
                   .arg(offer.local)
                   .arg(timeText(next)));
        record.reported = true;
        record.write(DM->programFolder());
    }
    return true;
}

// With signed updates an updater in the folder is not trusted by itself:
// it goes, and only one unpacked whole from a package verified in this run
// is started. Empty when it is there, else the reason for the report (empty
// after a failed download, which has its own).
QString signedUpdater(const QString& server, const UpdateOffer& offer, const QString& updater,
                      bool& ready) {
    ready = false;
    if (::unlink(QFile::encodeName(updater).constData()) != 0 && errno != ENOENT)
        return QStringLiteral("The updater of an earlier package cannot be removed (%1); no "
                              "updater is started.")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QString failure;
    ready = DownloadSignedUpdatePackage(server + QString::fromUtf16(PackagePath),
                                        offer.packageDigest, failure);
    return failure;
}

} // namespace

bool StartedByUpdaterUnderService() {
    return !qEnvironmentVariable(HandedOverVariable).isEmpty();
}

bool UpdateHandOver() {
    const QString server = UpdateServerAddress();
    if (server.isEmpty()) {
        qCInfo(lcUpdate, "NUMORA_UPDATE_URL is empty or \"off\": the self-update is switched off.");
        return false;
    }
    if (const QString refused = RefusedUnsignedUpdates(); !refused.isEmpty()) {
        report(refused);
        return false;
    }
    const UpdateOffer offer = CheckUpdateOffer(server + QString::fromUtf16(VersionFilePath));
    if (!offer.newer)
        return false;

    const QString folder = DM->programFolder();
    const qint64 now = UpdateClockNow().toSecsSinceEpoch();
    HandOverRecord record = HandOverRecord::read(folder);
    if (waitingAfterHandOver(record, offer, now))
        return false;
    // An updater that still runs is not joined by a second one; this try
    // counts, so that the next one waits longer.
    UpdaterLock lock(folder);
    if (!lock.held()) {
        HandOverRecord tried = record.next(offer, now);
        tried.reported = true;
        tried.write(folder);
        report(QStringLiteral("No updater is started for version %1: %2.")
                   .arg(offer.offered)
                   .arg(lock.error()));
        return false;
    }

    const QString updater = folder + QString::fromUtf16(UpdaterFileName);
    QString failure;
    bool ready = false;
    if (UpdatesSigned()) {
        failure = signedUpdater(server, offer, updater, ready);
    } else {
        if (!QFileInfo(updater).isFile())
            DownloadUpdatePackage(server + QString::fromUtf16(PackagePath));
        ready = QFileInfo(updater).isFile();
    }
    if (EndRequest::filed())
        return false;
    if (ready) {
        // Recorded before the start: whatever the updater does, the next
        // start knows that this offer was handed over.
        const HandOverRecord previous = record;
        const HandOverRecord handedOver = record.next(offer, now);
        failure = handedOver.write(folder);
        if (!failure.isEmpty()) {
            failure = QStringLiteral("The hand-over cannot be recorded in %1 (%2); no updater is "
                                     "started.")
                          .arg(QString::fromUtf16(HandOverRecordFileName), failure);
        } else {
            failure = startUpdater(updater, lock);
            if (failure.isEmpty())
                return true;
            // Nothing was handed over after all.
            if (previous.attempts > 0)
                previous.write(folder);
            else
                HandOverRecord::remove(folder);
            // One that cannot run (cut short, damaged) goes, so that the next
            // start fetches it again instead of failing on it for good.
            QFile::remove(updater);
        }
    }
    // An updater that is missing or cannot run: this version goes on.
    ShowMessageBox(MissingUpdaterText, TrimBlanks(failure), ButtonOk, true);
    return false;
}

} // namespace numora
