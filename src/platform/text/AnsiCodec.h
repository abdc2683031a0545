#pragma once

#include <QByteArray>
#include <QString>

namespace numora {

// The system's ANSI code page: CP949 unless NUMORA_CODEPAGE names another.
// Database text and ini files are bytes in this code page; everything inside
// the program is Unicode. Conversion happens only at those two boundaries.
class AnsiCodec {
public:
    static QString codePage();
    // Whether the code page can carry the ini files and the database text:
    // iconv knows it both ways and it keeps ASCII as it is. Checked at start,
    // as every conversion through an unknown one would yield empty text.
    static bool codePageUsable();
    static QByteArray fromUnicode(const QString& text);
    static QString toUnicode(const QByteArray& bytes);
};

} // namespace numora
