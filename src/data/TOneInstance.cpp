#include "data/TOneInstance.h"

#include "platform/modal/ErrorReport.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace numora {

namespace {

// The general error report of the application: a plain error box.
void reportError(const QString& what, int code) {
    ShowErrorReport(what + QStringLiteral(" An Exception was raised with the message : ") +
                    QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

// In the program folder, which only the installation's account writes: the
// place does not depend on the caller's environment, and no other account
// can put a file there to block every start. The name is exact: a copy under
// another file name is another program.
QString TOneInstance::lockPath(const QString& programFolder, const QString& programFileName) {
    return programFolder + programFileName + QStringLiteral(".lock");
}

TOneInstance::TOneInstance(const QString& programFolder, const QString& programFileName) {
    const QByteArray path = QFile::encodeName(lockPath(programFolder, programFileName));
    // A link in its place is not followed: the lock would land elsewhere.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        // A program folder made read-only after a first start still has the
        // file, and locking it needs no write access.
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // Without a lock this copy still runs, as the first one.
        reportError(QStringLiteral("Unable to create Mutex!"), errno);
        FOwnsLock = true;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        // An error while testing counts as another copy running.
        if (code != EWOULDBLOCK)
            reportError(QStringLiteral("Unable to verify that Mutex already exists!"), code);
        return;
    }
    FLockFd = fd;
    FOwnsLock = true;
}

TOneInstance::~TOneInstance() {
    if (FLockFd >= 0)
        ::close(FLockFd); // closing releases the lock
}

} // namespace numora
