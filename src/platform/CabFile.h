#pragma once

#include <QString>

namespace numora {

// Unpacks a cabinet file (the Microsoft Cabinet format) into a folder.
class TCABFile {
public:
    const QString& CABFile() const { return FCABFile; }
    void setCABFile(const QString& path) { FCABFile = path; }
    const QString& TargetPath() const { return FTargetPath; }
    void setTargetPath(const QString& path) { FTargetPath = path; }

    // Unpacks every file of CABFile into TargetPath, with the relative folder
    // stored with it (created as needed), replacing a file of the same name
    // and giving it the stored date and time, taken as local time. A stored
    // name that would land outside TargetPath, or whose folder part passes
    // through a symbolic link, is skipped. A cabinet of more than 10,000
    // files or 256 MiB unpacked is refused whole (false). A write, seek or
    // close of an unpacked file that fails shows a warning box "Error" with
    // the system's text. A file that cannot be created, or any other failure,
    // stops the unpacking; a file left half written is removed. True when the
    // cabinet was read through; false also when CABFile is no cabinet.
    bool ExtractAll();

private:
    QString FCABFile;
    QString FTargetPath;
};

} // namespace numora
