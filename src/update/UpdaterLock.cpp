#include "update/UpdaterLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace numora {

namespace {

// Closes this process's descriptors of the file that `lock` has open,
// except `lock` itself.
void closeOtherCopies(int lock) {
    struct stat own;
    if (::fstat(lock, &own) != 0)
        return;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files);
    for (const QString& name : descriptors) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        struct stat other;
        if (ok && fd != lock && ::fstat(fd, &other) == 0 && other.st_dev == own.st_dev &&
            other.st_ino == own.st_ino)
            ::close(fd);
    }
}

} // namespace

UpdaterLock::UpdaterLock(const QString& programFolder) {
    const QByteArray path =
        QFile::encodeName(programFolder + QString::fromUtf16(UpdaterLockFileName));
    // A link in its place is not followed: the lock would land elsewhere.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A folder made read-only still has the file, and locking needs no write access.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        FError = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    closeOtherCopies(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        FError = errno == EWOULDBLOCK
                     ? QStringLiteral("the updater of an earlier hand-over still runs")
                     : QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    FFd = fd;
}

UpdaterLock::~UpdaterLock() {
    if (FFd >= 0)
        ::close(FFd);
}

void UpdaterLock::inherited(bool byNextProcess) {
    if (FFd >= 0)
        ::fcntl(FFd, F_SETFD, byNextProcess ? 0 : FD_CLOEXEC);
}

} // namespace numora
