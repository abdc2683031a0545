#pragma once

#include <QString>
#include <QTemporaryDir>

namespace numora::test {

// A tmpfs of a given size mounted on a fresh folder while the object lives
// (root only): a disk that fills up. Unmounted (lazily, so an open file does
// not keep it) when the object goes.
class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // Empty when mounted, else why not (the caller skips or fails).
    const QString& error() const { return FError; }
    // The folder, with a trailing "/".
    QString path() const { return FDir.path() + u'/'; }

    // Takes the space left with the file "filler" until a write fails with
    // ENOSPC; false when it does not fill.
    bool fill() const;

private:
    QTemporaryDir FDir;
    QString FError;
    bool FMounted = false;
};

} // namespace numora::test
