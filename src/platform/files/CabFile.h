#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace numora {

// Unpacks a cabinet file (the Microsoft Cabinet format) into a folder.
class TCABFile {
public:
    const QString& CABFile() const { return FCABFile; }
    void setCABFile(const QString& path) { FCABFile = path; }
    // The cabinet's bytes, read from memory instead of the file CABFile
    // (which then only names it): what was verified is exactly what is
    // unpacked, with no second read of a file that may have changed.
    void setCABBytes(const QByteArray& bytes) { FBytes = bytes; }
    const QString& TargetPath() const { return FTargetPath; }
    void setTargetPath(const QString& path) { FTargetPath = path; }
    // Files (paths relative to TargetPath) that are programs: a cabinet
    // keeps no Unix permissions, so these are created executable.
    void setExecutables(const QStringList& paths) { FExecutables = paths; }

    // Unpacks every file of CABFile into TargetPath, with the relative folder
    // stored with it (created as needed), replacing a file of the same name
    // and giving it the stored date and time, taken as local time. A stored
    // name that would land outside TargetPath, or whose folder part passes
    // through a symbolic link, is skipped. A cabinet of more than 10,000
    // files or 256 MiB unpacked is refused whole (false). Every file is
    // written under a temporary name, flushed to the disk and only then
    // renamed into place, so no file is ever left half written under its
    // name. A write of an unpacked file that fails (a full disk), a file that
    // cannot be created, or any other failure stops the unpacking. True when
    // the cabinet was read through; false also when CABFile is no cabinet.
    // Nothing is shown: a failed write is kept for the caller to report.
    bool ExtractAll();

    // The file whose write failed in the last ExtractAll, and the system's
    // text for the failure; both empty when no write failed.
    const QString& failedFile() const { return FFailedFile; }
    const QString& failureReason() const { return FFailureReason; }
    // The files (paths relative to TargetPath) that the last ExtractAll
    // wrote whole and renamed into place.
    const QStringList& writtenFiles() const { return FWritten; }

private:
    QString FCABFile;
    QByteArray FBytes;
    QString FTargetPath;
    QStringList FExecutables;
    QString FFailedFile;
    QString FFailureReason;
    QStringList FWritten;
};

} // namespace numora
