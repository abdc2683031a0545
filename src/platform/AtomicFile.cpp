#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace numora {

namespace {

QString reason(const char* what, int error) {
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(error));
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

} // namespace

// No fsync: readers only need the rename to be atomic, and a file that is
// written again within a second need not survive a power cut (ext4 orders a
// replacing rename after the new file's data anyway).
QString ReplaceFile(const QString& path, const QByteArray& bytes, unsigned mode) {
    const QFileInfo target(path);
    // The leading dot keeps a collector that takes "*.prom" away from it.
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") +
                                             target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return reason("cannot create a temporary file in its folder", errno);
    QString failure;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
        failure = reason("cannot set its permissions", errno);
    else if (!writeAll(fd, bytes))
        failure = reason("cannot write it", errno);
    if (::close(fd) != 0 && failure.isEmpty())
        failure = reason("cannot write it", errno);
    if (failure.isEmpty() &&
        ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        failure = reason("cannot put it in place", errno);
    if (!failure.isEmpty())
        ::unlink(temporary.constData());
    return failure;
}

} // namespace numora
