#pragma once

// Column values as the client hands them over in an output message, decoded
// into the typed values of a fetched row.

#include "platform/firebird/Firebird.h"

namespace numora::fb {

// Where one column of an output message lies, and its type.
struct Column {
    unsigned type; // SQL_* without the nullable bit
    unsigned offset;
    unsigned nullOffset;
    unsigned length;
    int scale;
};

// Text from the database: ASCII is taken as is, anything else is converted
// from the code page (no character set is set on the connection).
QString TextOf(const char* bytes, qsizetype length);

// The column's value in the message; NULL is monostate.
Value ValueOf(const Column& column, const unsigned char* message);

// Whether ValueOf can decode a column of this type.
bool IsReadable(unsigned type);

} // namespace numora::fb
