#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace numora {

// The new content of one file, written beside it under a temporary name and
// renamed into its place only after every byte was written and flushed to
// the disk: a failed write (a full disk), a crash or a kill leaves the old
// file as it was. The temporary name is fixed, ".NAME.part", so what a
// killed write left behind goes with the next write of the same file.
// Destroyed before commit() succeeded, the temporary file is removed.
class FileReplacement {
public:
    // For the file `name` in the open folder `folder`, which must stay open
    // while this object lives. `mode` is the new file's, as for open(2).
    FileReplacement(int folder, const QByteArray& name, mode_t mode = 0666);
    // For the file at `path`.
    explicit FileReplacement(const QString& path, mode_t mode = 0666);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the temporary file could not be created (see error()).
    bool isOpen() const { return FFile >= 0; }
    // The temporary file, for what is set on it before it takes the name
    // (mode, owner, times); -1 once flushed.
    int handle() const { return FFile; }

    // How far the new content is flushed before it takes the name: to the
    // disk, or only as far as the kernel (a file rewritten every second, whose
    // readers need it whole but not its survival of a power cut).
    enum class Flush { ToDisk, ToKernel };

    bool write(const QByteArray& bytes);
    bool write(const char* data, qsizetype size);
    // Flushes the written bytes and closes the temporary file.
    bool flush(Flush how = Flush::ToDisk);
    // Flushes (unless done) and renames the temporary file over the name.
    bool commit(Flush how = Flush::ToDisk);
    // Removes the temporary file; the old file stays as it was.
    void discard() noexcept;

    // errno of the first failure; 0 while there was none.
    int error() const { return FError; }
    QString errorString() const;

    // The temporary name that belongs to a file name.
    static QByteArray temporaryName(const QByteArray& name);

private:
    void open(mode_t mode);
    bool fail();

    int FFolder = -1;
    bool FOwnsFolder = false;
    QByteArray FName;
    QByteArray FTemporary;
    int FFile = -1;
    bool FFlushed = false;
    bool FCommitted = false;
    int FError = 0;
};

} // namespace numora
