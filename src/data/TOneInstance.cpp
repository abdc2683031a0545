#include "data/TOneInstance.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace numora {

namespace {

// The general error report of the application: a plain error box.
void reportError(const QString& what, const QString& message) {
    QMessageBox::critical(nullptr, QString(),
                          what + QStringLiteral(" An Exception was raised with the message : ") +
                              message);
}

} // namespace

QString TOneInstance::lockPath(const QString& programFileName) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStringLiteral("/tmp");
    // The name is exact: a copy under another file name is another program.
    return folder + QStringLiteral("/") + programFileName + QStringLiteral(".lock");
}

TOneInstance::TOneInstance(const QString& programFileName) {
    const QByteArray path = QFile::encodeName(lockPath(programFileName));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // An error while testing counts as another copy running.
        reportError(QStringLiteral("Unable to verify that Mutex already exists!"),
                    QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    FLockFd = fd;
}

TOneInstance::~TOneInstance() {
    if (FLockFd >= 0)
        ::close(FLockFd); // closing releases the lock
}

} // namespace numora
