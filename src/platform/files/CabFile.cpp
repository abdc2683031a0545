#include "platform/files/CabFile.h"

#include "platform/files/CabNameCheck.h"
#include "platform/files/FileReplacement.h"
#include "platform/service/Log.h"
#include "platform/text/AnsiCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <mspack.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace numora {

namespace {

// The file operations that the decompressor runs through. An unpacked file
// goes to the replacement prepared for it; the first failure of a write or a
// seek on it is kept, to be reported once the unpacking has stopped.
struct FileSystem : mspack_system {
    FileReplacement* output = nullptr;
    int outputError = 0;
    // A cabinet given as bytes is opened under this name.
    const QByteArray* input = nullptr;
    QByteArray inputName;
};

struct OpenFile {
    int fd;
    bool output;
    FileSystem* system;
    // Set for the cabinet read from memory (fd is then -1).
    const QByteArray* memory = nullptr;
    qint64 position = 0;
};

OpenFile* openFile(mspack_file* file) {
    return reinterpret_cast<OpenFile*>(file);
}

void noteFailure(OpenFile* file) {
    if (file->output && file->system->outputError == 0)
        file->system->outputError = errno != 0 ? errno : EIO;
}

mspack_file* sysOpen(mspack_system* self, const char* filename, int mode) {
    auto* system = static_cast<FileSystem*>(self);
    int fd = -1;
    const bool output = mode == MSPACK_SYS_OPEN_WRITE;
    if (mode == MSPACK_SYS_OPEN_READ && system->input && system->inputName == filename)
        return reinterpret_cast<mspack_file*>(new (std::nothrow)
                                                  OpenFile{-1, false, system, system->input, 0});
    if (mode == MSPACK_SYS_OPEN_READ)
        fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    else if (output && system->output && system->output->isOpen())
        fd = system->output->handle();
    // Unpacking never updates or appends.
    if (fd < 0)
        return nullptr;
    auto* file = new (std::nothrow) OpenFile{fd, output, system};
    if (!file) {
        if (!output)
            ::close(fd);
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(file);
}

void sysClose(mspack_file* handle) {
    OpenFile* file = openFile(handle);
    // An unpacked file is flushed and closed by its replacement.
    if (!file->output && !file->memory)
        ::close(file->fd);
    delete file;
}

int sysRead(mspack_file* handle, void* buffer, int bytes) {
    OpenFile* file = openFile(handle);
    if (file->memory) {
        const qint64 got = std::clamp<qint64>(file->memory->size() - file->position, 0, bytes);
        std::memcpy(buffer, file->memory->constData() + file->position, static_cast<size_t>(got));
        file->position += got;
        return static_cast<int>(got);
    }
    ssize_t got;
    do {
        got = ::read(file->fd, buffer, static_cast<size_t>(bytes));
    } while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

int sysWrite(mspack_file* handle, void* buffer, int bytes) {
    OpenFile* file = openFile(handle);
    const char* data = static_cast<const char*>(buffer);
    int done = 0;
    while (done < bytes) {
        const ssize_t wrote = ::write(file->fd, data + done, static_cast<size_t>(bytes - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            noteFailure(file);
            return -1;
        }
        done += static_cast<int>(wrote);
    }
    return done;
}

int sysSeek(mspack_file* handle, off_t offset, int mode) {
    OpenFile* file = openFile(handle);
    if (file->memory) {
        const qint64 base = mode == MSPACK_SYS_SEEK_START ? 0
                            : mode == MSPACK_SYS_SEEK_CUR ? file->position
                                                          : file->memory->size();
        const qint64 target = base + offset;
        if (target < 0 || target > file->memory->size())
            return -1;
        file->position = target;
        return 0;
    }
    const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                       : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                     : SEEK_END;
    if (::lseek(file->fd, offset, whence) < 0) {
        noteFailure(file);
        return -1;
    }
    return 0;
}

off_t sysTell(mspack_file* handle) {
    const OpenFile* file = openFile(handle);
    if (file->memory)
        return static_cast<off_t>(file->position);
    return ::lseek(file->fd, 0, SEEK_CUR);
}

void sysMessage(mspack_file*, const char*, ...) {}

void* sysAlloc(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}

void sysFree(void* memory) {
    std::free(memory);
}

void sysCopy(void* source, void* destination, size_t bytes) {
    std::memmove(destination, source, bytes);
}

struct DecompressorDeleter {
    void operator()(mscab_decompressor* d) const noexcept { mspack_destroy_cab_decompressor(d); }
};
using Decompressor = std::unique_ptr<mscab_decompressor, DecompressorDeleter>;

// Closes the opened cabinet with the decompressor that opened it. Keeps the
// path alive: the decompressor holds on to it and opens the file again for
// every extraction.
class Cabinet {
public:
    Cabinet(mscab_decompressor* d, const QByteArray& path)
        : FD(d), FPath(path), FCab(d->open(d, FPath.constData())) {}
    ~Cabinet() {
        if (FCab)
            FD->close(FD, FCab);
    }
    Cabinet(const Cabinet&) = delete;
    Cabinet& operator=(const Cabinet&) = delete;
    mscabd_cabinet* get() const { return FCab; }

private:
    mscab_decompressor* FD;
    QByteArray FPath;
    mscabd_cabinet* FCab;
};

// The stored date and time as local time; now when both are zero (the
// decompressor turns a zero date into year 1980, month and day 0).
void setLastWriteTime(int file, const mscabd_file& entry) {
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    const bool zero = entry.date_y == 1980 && entry.date_m == 0 && entry.date_d == 0 &&
                      entry.time_h == 0 && entry.time_m == 0 && entry.time_s == 0;
    const QDateTime stored(QDate(entry.date_y, entry.date_m, entry.date_d),
                           QTime(entry.time_h, entry.time_m, entry.time_s), Qt::LocalTime);
    if (zero || !stored.isValid()) {
        times[1].tv_sec = 0;
        times[1].tv_nsec = UTIME_NOW;
    } else {
        times[1].tv_sec = static_cast<time_t>(stored.toSecsSinceEpoch());
        times[1].tv_nsec = 0;
    }
    ::futimens(file, times);
}

// An open folder, closed when it goes.
class Folder {
public:
    explicit Folder(int fd = -1) : FFd(fd) {}
    ~Folder() {
        if (FFd >= 0)
            ::close(FFd);
    }
    Folder(Folder&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(FFd, other.FFd);
        return *this;
    }
    int fd() const { return FFd; }

private:
    int FFd;
};

enum class FolderPart { Opened, Link, Failed };

// Opens the folder part of a stored name below the target folder, creating
// what is missing, one name at a time and never through a symbolic link: a
// link planted in the program folder must not send a file somewhere else.
FolderPart openFolderBelow(const Folder& target, const QStringList& parts, Folder& opened) {
    Folder current(::dup(target.fd()));
    if (current.fd() < 0)
        return FolderPart::Failed;
    for (const QString& part : parts) {
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(current.fd(), name.constData(), 0777) != 0 && errno != EEXIST)
            return FolderPart::Failed;
        Folder next(::openat(current.fd(), name.constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd() < 0) {
            struct stat status;
            const bool link =
                ::fstatat(current.fd(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode);
            return link ? FolderPart::Link : FolderPart::Failed;
        }
        current = std::move(next);
    }
    opened = std::move(current);
    return FolderPart::Opened;
}

// What one package may unpack to at most, so that a small cabinet cannot
// fill the disk of the counter PC.
constexpr quint64 kMaxUnpackedBytes = quint64{256} << 20;
constexpr int kMaxUnpackedFiles = 10000;

bool withinLimits(const mscabd_cabinet& cabinet) {
    quint64 bytes = 0;
    int files = 0;
    for (const mscabd_file* entry = cabinet.files; entry; entry = entry->next) {
        bytes += entry->length;
        if (++files > kMaxUnpackedFiles || bytes > kMaxUnpackedBytes)
            return false;
    }
    return true;
}

QString relativePath(const std::string& checked, const mscabd_file& entry) {
    const QByteArray bytes = QByteArray::fromStdString(checked);
    return (entry.attribs & MSCAB_ATTRIB_UTF_NAME) ? QString::fromUtf8(bytes)
                                                   : AnsiCodec::toUnicode(bytes);
}

} // namespace

bool TCABFile::ExtractAll() {
    FFailedFile.clear();
    FFailureReason.clear();
    FWritten.clear();
    FileSystem system;
    system.open = &sysOpen;
    system.close = &sysClose;
    system.read = &sysRead;
    system.write = &sysWrite;
    system.seek = &sysSeek;
    system.tell = &sysTell;
    system.message = &sysMessage;
    system.alloc = &sysAlloc;
    system.free = &sysFree;
    system.copy = &sysCopy;
    system.null_ptr = nullptr;

    const Decompressor decompressor(mspack_create_cab_decompressor(&system));
    if (!decompressor)
        return false;
    mscab_decompressor* d = decompressor.get();
    const QByteArray cabinetName = QFile::encodeName(QFileInfo(FCABFile).absoluteFilePath());
    if (!FBytes.isEmpty()) {
        system.input = &FBytes;
        system.inputName = cabinetName;
    }
    const Cabinet cabinet(d, cabinetName);
    if (!cabinet.get())
        return false; // missing, unreadable or not a cabinet: nothing is unpacked

    if (!withinLimits(*cabinet.get())) {
        qCWarning(lcUpdate, "Cabinet %s not unpacked: it holds more than %d files or %llu bytes",
                  qPrintable(FCABFile), kMaxUnpackedFiles, kMaxUnpackedBytes);
        return false;
    }

    if (!QDir().mkpath(FTargetPath))
        return false;
    const Folder target(
        ::open(QFile::encodeName(FTargetPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.fd() < 0)
        return false;
    for (mscabd_file* entry = cabinet.get()->files; entry; entry = entry->next) {
        const auto checked = CabEntryPath(entry->filename);
        if (!checked) {
            qCWarning(lcUpdate, "Cabinet entry \"%s\" skipped: it would land outside %s",
                      entry->filename, qPrintable(FTargetPath));
            continue;
        }
        const QString path = relativePath(*checked, *entry);
        QStringList parts = path.split(u'/');
        const QByteArray name = QFile::encodeName(parts.takeLast());
        Folder folder;
        const FolderPart opened = openFolderBelow(target, parts, folder);
        if (opened == FolderPart::Link) {
            qCWarning(lcUpdate,
                      "Cabinet entry \"%s\" skipped: a folder on its way is a symbolic link",
                      entry->filename);
            continue;
        }
        if (opened == FolderPart::Failed)
            return false;
        // Written under a temporary name and renamed into place only when
        // whole: a full disk, a kill or a power cut never leaves a part of
        // the file under its name (a part of the updater would be taken for
        // a whole one at the next start). A file or link of that name goes
        // with the rename; a folder stays and stops the unpacking.
        FileReplacement file(folder.fd(), name, FExecutables.contains(path) ? 0777 : 0666);
        if (!file.isOpen())
            return false;
        system.output = &file;
        system.outputError = 0;
        const int result = d->extract(d, entry, name.constData());
        system.output = nullptr;
        if (result == MSPACK_ERR_OK)
            setLastWriteTime(file.handle(), *entry);
        if (system.outputError == 0 && result == MSPACK_ERR_OK && !file.flush())
            system.outputError = file.error();
        if (system.outputError != 0) {
            FFailedFile = path;
            FFailureReason = qt_error_string(system.outputError);
            return false;
        }
        if (result != MSPACK_ERR_OK || !file.commit())
            return false;
        FWritten << path;
    }
    return true;
}

} // namespace numora
