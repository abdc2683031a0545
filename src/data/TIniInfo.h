#pragma once

#include <QString>

namespace numora {

enum class TIniCommand { IniRead, IniWrite };

// The configuration component: reads and writes one value of the ini file
// FilePath + FileName. One shared object with state: every caller sets the
// file name right before its read or write.
class TIniInfo {
public:
    explicit TIniInfo(const QString& programFolder);

    const QString& FilePath() const { return FFilePath; }
    void setFilePath(const QString& path) { FFilePath = path; }
    const QString& FileName() const { return FFileName; }
    void setFileName(const QString& name) { FFileName = name; }
    TIniCommand IniCommand() const { return FIniCommand; }
    const QString& IniSection() const { return FIniSection; }
    const QString& IniIdent() const { return FIniIdent; }
    const QString& IniValue() const { return FIniValue; }
    const QString& ReturnValue() const { return FReturnValue; }

    // The key's value, or Default when the key is missing (Default is then
    // written to the file). Never fails towards the caller.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default);

    // True when written. The value held for writing is wiped afterwards.
    bool WriteString(const QString& Section, const QString& Ident, const QString& Value);
    // Why the last write failed; empty after a write that succeeded.
    const QString& writeError() const { return FWriteError; }

    // Points the component at a file of the program folder.
    void use(const QString& fileName);

private:
    bool writeHeldValue();

    QString FFileName;
    QString FFilePath;
    TIniCommand FIniCommand = TIniCommand::IniRead;
    QString FIniSection;
    QString FIniIdent;
    QString FIniValue;
    QString FReturnValue;
    QString FProgramFolder;
    QString FWriteError;
};

} // namespace numora
