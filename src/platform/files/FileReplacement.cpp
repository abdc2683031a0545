/*
 * Replaces a file in one step: the bytes go to a temporary file in the same folder, which commit()
 * flushes, closes and renames over the final name. The constructor opens the temporary, then come
 * the writes and the commit. The first error is kept and makes later writes and the commit fail.
 * An object destroyed uncommitted removes its temporary, so an existing file stays as it was.
 */
#include "platform/files/FileReplacement.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace numora {

// The folder descriptor is borrowed here: the caller must keep it open for the life of this
// object, since the rename and the clean-up go through it.
FileReplacement::FileReplacement(int folder, const QByteArray& name, mode_t mode)
    : FFolder(folder), FName(name), FTemporary(temporaryName(name)) {
    open(mode);
}

FileReplacement::FileReplacement(const QString& path, mode_t mode) {
    const QFileInfo info(path);
    FName = QFile::encodeName(info.fileName());
    FTemporary = temporaryName(FName);
    FFolder =
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FOwnsFolder = FFolder >= 0;
    if (FFolder < 0) {
        fail();
        return;
    }
    open(mode);
}

FileReplacement::~FileReplacement() {
    if (!FCommitted)
        discard();
    if (FOwnsFolder)
        ::close(FFolder);
}

QByteArray FileReplacement::temporaryName(const QByteArray& name) {
    return '.' + name + ".part";
}

void FileReplacement::open(mode_t mode) {
    // Left by a write that was killed: it is ours to replace.
    ::unlinkat(FFolder, FTemporary.constData(), 0);
    // O_EXCL insists on a new file, so a file or link that appears under this name after the
    // unlink makes the open fail instead of being written through.
    FFile = ::openat(FFolder, FTemporary.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (FFile < 0)
        fail();
}

bool FileReplacement::fail() {
    // Later failures don't overwrite the first, which is the cause worth reporting.
    if (FError == 0)
        FError = errno != 0 ? errno : EIO;
    return false;
}

bool FileReplacement::write(const QByteArray& bytes) {
    return write(bytes.constData(), bytes.size());
}

bool FileReplacement::write(const char* data, qsizetype size) {
    if (FFile < 0 || FError != 0)
        return fail();
    while (size > 0) {
        const ssize_t wrote = ::write(FFile, data, static_cast<size_t>(size));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return fail();
        }
        data += wrote;
        size -= wrote;
    }
    return true;
}

bool FileReplacement::flush(Flush how) {
    // The file is closed by now, so a commit after an explicit flush just gets that flush's
    // outcome.
    if (FFlushed)
        return FError == 0;
    if (FFile < 0 || FError != 0)
        return fail();
    // Some file systems report a full disk only here (delayed allocation, NFS).
    const bool synced = how == Flush::ToKernel || ::fsync(FFile) == 0 || fail();
    // Closed even when the sync failed, so that the descriptor is not leaked.
    const bool closed = ::close(FFile) == 0 || fail();
    FFile = -1;
    FFlushed = true;
    return synced && closed;
}

bool FileReplacement::commit(Flush how) {
    if (!flush(how))
        return false;
    if (::renameat(FFolder, FTemporary.constData(), FFolder, FName.constData()) != 0)
        return fail();
    FCommitted = true;
    return true;
}

void FileReplacement::discard() noexcept {
    if (FFile >= 0) {
        ::close(FFile);
        FFile = -1;
    }
    if (FFolder >= 0 && !FTemporary.isEmpty())
        ::unlinkat(FFolder, FTemporary.constData(), 0);
    FFlushed = true;
    FCommitted = false;
}

QString FileReplacement::errorString() const {
    return QString::fromLocal8Bit(std::strerror(FError));
}

} // namespace numora
