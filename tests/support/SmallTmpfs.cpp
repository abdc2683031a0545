/*
 * Mounts a tmpfs of limited size over a fresh temporary folder and fills it on request, so that a
 * test meets a full disk. The constructor either mounts or leaves a reason in FError, and FMounted
 * tells the destructor whether there is a mount to take off. Check error() before fill(): without
 * the mount, the filler would go to the disk beneath.
 */
#include "support/SmallTmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace numora::test {

SmallTmpfs::SmallTmpfs(qint64 bytes) {
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("numora-test", QFile::encodeName(FDir.path()).constData(), "tmpfs",
                MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        FError = QStringLiteral("mounting a tmpfs needs root: ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    FMounted = true;
}

SmallTmpfs::~SmallTmpfs() {
    // This body runs before FDir's destructor, so the mount is off the folder when QTemporaryDir
    // removes it.
    if (FMounted)
        ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
}

bool SmallTmpfs::fill() const {
    const int fd = ::open(QFile::encodeName(path() + QStringLiteral("filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    int error = 0;
    for (;;) {
        // A short write counts as progress; the loop ends with the call that writes nothing and
        // sets errno.
        if (::write(fd, block, sizeof block) < 0) {
            error = errno;
            break;
        }
    }
    // Single bytes take what is left of a last page.
    while (error == ENOSPC && ::write(fd, block, 1) == 1) {
    }
    ::close(fd);
    return error == ENOSPC;
}

} // namespace numora::test
