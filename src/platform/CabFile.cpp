/*
 * Unpacks a cabinet into a target folder with libmspack. ExtractAll fills the callback table,
 * opens the cabinet and walks its entries in list order: check the name, make the folders, remove
 * an old file, extract, set the time. The library does its file work through the sys functions,
 * which note output errors in the shared FileSystem, and ExtractAll shows these after each
 * extraction. The first failing entry ends the run; files unpacked before it stay.
 */
#include "platform/CabFile.h"

#include "platform/AnsiCodec.h"
#include "update/CabNameCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QtGlobal>

#include <mspack.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace numora {

namespace {

// The file operations that the decompressor runs through. Failures of the
// unpacked files are collected so that they can be shown once the
// decompressor has returned.
struct FileSystem : mspack_system {
    // The errno values of the entry being extracted; ExtractAll clears them before each one.
    std::vector<int> outputErrors;
    // Tells whether this extraction made the output file, and so whether a failure may delete it.
    bool outputCreated = false;
};

// What an mspack_file pointer really points to here. sysOpen allocates it and sysClose frees it.
struct OpenFile {
    int fd;
    bool output;
    FileSystem* system;
};

OpenFile* openFile(mspack_file* file) {
    return reinterpret_cast<OpenFile*>(file);
}

// Call this right after the failed system call, while errno still holds its reason. Input failures
// are not noted; the library learns of them from the return value.
void noteFailure(OpenFile* file) {
    if (file->output)
        file->system->outputErrors.push_back(errno);
}

mspack_file* sysOpen(mspack_system* self, const char* filename, int mode) {
    int flags = 0;
    switch (mode) {
    case MSPACK_SYS_OPEN_READ:
        flags = O_RDONLY;
        break;
    case MSPACK_SYS_OPEN_WRITE:
        // The old file was removed before; never write through a link or
        // into something that is still there.
        flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    default:
        return nullptr; // unpacking never updates or appends
    }
    const int fd = ::open(filename, flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    auto* system = static_cast<FileSystem*>(self);
    const bool output = mode == MSPACK_SYS_OPEN_WRITE;
    // The caller is a C library, so running out of memory must become a null return and not an
    // exception.
    auto* file = new (std::nothrow) OpenFile{fd, output, system};
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    if (output)
        system->outputCreated = true;
    return reinterpret_cast<mspack_file*>(file);
}

void sysClose(mspack_file* handle) {
    OpenFile* file = openFile(handle);
    // Closing can report a late write error. This callback returns nothing, so noting the error is
    // the only way to pass it on.
    if (::close(file->fd) != 0)
        noteFailure(file);
    delete file;
}

int sysRead(mspack_file* handle, void* buffer, int bytes) {
    OpenFile* file = openFile(handle);
    ssize_t got;
    do {
        got = ::read(file->fd, buffer, static_cast<size_t>(bytes));
    } while (got < 0 && errno == EINTR);
    // A short count is passed on as it is; 0 means the end of the file and -1 an error.
    return static_cast<int>(got);
}

int sysWrite(mspack_file* handle, void* buffer, int bytes) {
    OpenFile* file = openFile(handle);
    const char* data = static_cast<const char*>(buffer);
    int done = 0;
    // A write may take only part of the data. If 60 of 100 bytes go out, the next round starts at
    // offset 60 and asks for 40.
    while (done < bytes) {
        const ssize_t wrote = ::write(file->fd, data + done, static_cast<size_t>(bytes - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            // A write that returns 0 sets no errno, so a stale value would be noted without this.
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
    return ::lseek(openFile(handle)->fd, 0, SEEK_CUR);
}

void sysMessage(mspack_file*, const char*, ...) {}

void* sysAlloc(mspack_system*, size_t bytes) {
    return std::malloc(bytes);
}

void sysFree(void* memory) {
    std::free(memory);
}

// The library passes the source first, the reverse of memmove.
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
    // The order of these members matters: FCab is initialised last, by an open call that uses the
    // stored FPath.
    mscab_decompressor* FD;
    QByteArray FPath;
    mscabd_cabinet* FCab;
};

// The stored date and time as local time; now when both are zero (the
// decompressor turns a zero date into year 1980, month and day 0).
void setLastWriteTime(const QString& path, const mscabd_file& entry) {
    timespec times[2];
    // The access time is left as it is; only the modification time in times[1] is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    const bool zero = entry.date_y == 1980 && entry.date_m == 0 && entry.date_d == 0 &&
                      entry.time_h == 0 && entry.time_m == 0 && entry.time_s == 0;
    const QDateTime stored(QDate(entry.date_y, entry.date_m, entry.date_d),
                           QTime(entry.time_h, entry.time_m, entry.time_s), Qt::LocalTime);
    // An impossible date, such as 30 February, also gets the present time.
    if (zero || !stored.isValid()) {
        times[1].tv_sec = 0;
        times[1].tv_nsec = UTIME_NOW;
    } else {
        times[1].tv_sec = static_cast<time_t>(stored.toSecsSinceEpoch());
        times[1].tv_nsec = 0;
    }
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QString relativePath(const std::string& checked, const mscabd_file& entry) {
    // The entry's flag picks the decoding: UTF-8 when it is set, otherwise the ANSI code page.
    const QByteArray bytes = QByteArray::fromStdString(checked);
    return (entry.attribs & MSCAB_ATTRIB_UTF_NAME) ? QString::fromUtf8(bytes)
                                                   : AnsiCodec::toUnicode(bytes);
}

void showFailures(const std::vector<int>& errors) {
    for (const int error : errors)
        QMessageBox::warning(nullptr, QStringLiteral("Error"), qt_error_string(error));
}

} // namespace

bool TCABFile::ExtractAll() {
    // Declared before the decompressor so that it is destroyed after it: tearing the decompressor
    // down still calls back into this table.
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
    // The absolute path keeps later reopening independent of the working directory. Being declared
    // after the decompressor, the cabinet is closed first.
    const Cabinet cabinet(d, QFile::encodeName(QFileInfo(FCABFile).absoluteFilePath()));
    if (!cabinet.get())
        return false; // missing, unreadable or not a cabinet: nothing is unpacked

    QString target = FTargetPath;
    if (!target.endsWith(u'/'))
        target += u'/';
    for (mscabd_file* entry = cabinet.get()->files; entry; entry = entry->next) {
        const auto checked = CabEntryPath(entry->filename);
        // A rejected name costs only its own entry; the loop goes on, and the result can still be
        // true.
        if (!checked) {
            qWarning("Cabinet entry \"%s\" skipped: it would land outside %s", entry->filename,
                     qPrintable(target));
            continue;
        }
        const QString destination = target + relativePath(*checked, *entry);
        if (!QDir().mkpath(QFileInfo(destination).path()))
            return false;
        // exists follows links and is false for a dangling one, so isSymLink is asked as well.
        // Whatever stays at this path makes the exclusive open in sysOpen fail.
        const QFileInfo existing(destination);
        if (existing.exists() || existing.isSymLink())
            QFile::remove(destination);

        // Reset for each entry, or an earlier entry's state would be shown again or decide the
        // clean-up below.
        system.outputErrors.clear();
        system.outputCreated = false;
        const int result = d->extract(d, entry, QFile::encodeName(destination));
        showFailures(system.outputErrors);
        if (result != MSPACK_ERR_OK) {
            // Only a partial file made by this call is deleted. If the open failed because
            // something was still there, that is left alone.
            if (system.outputCreated)
                QFile::remove(destination);
            return false;
        }
        // Set after extraction has closed the file, since later writes would change the time
        // again.
        setLastWriteTime(destination, *entry);
    }
    return true;
}

} // namespace numora
