#include "data/TIniInfo.h"

#include "data/ProfileFile.h"
#include "platform/service/Log.h"

namespace numora {

TIniInfo::TIniInfo(const QString& programFolder)
    : FFileName(QStringLiteral("Default.Ini")), FFilePath(programFolder),
      FProgramFolder(programFolder) {}

void TIniInfo::use(const QString& fileName) {
    FFilePath = FProgramFolder;
    FFileName = fileName;
}

QString TIniInfo::ReadString(const QString& Section, const QString& Ident, const QString& Default) {
    FIniSection = Section;
    FIniIdent = Ident;
    FReturnValue = Default;
    if (const auto value = ProfileFile::read(FFilePath + FFileName, Section, Ident)) {
        FReturnValue = *value;
    } else {
        FIniValue = Default;
        writeHeldValue();
    }
    return FReturnValue;
}

bool TIniInfo::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    FIniSection = Section;
    FIniIdent = Ident;
    FIniValue = Value;
    return writeHeldValue();
}

bool TIniInfo::writeHeldValue() {
    FWriteError.clear();
    const bool written =
        ProfileFile::write(FFilePath + FFileName, FIniSection, FIniIdent, FIniValue, &FWriteError);
    // Callers go on without the value; the journal tells why it is missing
    // (a full disk, a read-only file). The value itself is never shown.
    if (!written)
        qCWarning(lcSettings, "%s: key %s of [%s] not written, the file is left as it was: %s",
                  qPrintable(FFilePath + FFileName), qPrintable(FIniIdent), qPrintable(FIniSection),
                  qPrintable(FWriteError));
    // The value may be a secret of a caller; leave no copy of it here.
    FIniValue.fill(QChar(u'\0'));
    FIniValue.clear();
    return written;
}

} // namespace numora
