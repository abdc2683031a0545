/*
 * Decodes one column of a fetched row from the raw output message into a Value. ValueOf tests the
 * null flag first, then picks the decoding by the column's type and reads at the offset that the
 * Column gives. IsReadable accepts the types that ValueOf decodes, plus SQL_NULL, so the two
 * switches have to change together.
 */
#include "platform/firebird/Values.h"

#include "platform/text/AnsiCodec.h"

#include <ibase.h>

#include <cmath>
#include <cstring>

namespace numora::fb {

namespace {

// ISC_DATE counts days from 1858-11-17 (Julian day 2400001); ISC_TIME counts
// ten-thousandths of a second from midnight.
QDate dateOf(ISC_DATE date) {
    return QDate::fromJulianDay(static_cast<qint64>(date) + 2400001);
}
QTime timeOf(ISC_TIME time) {
    // QTime holds milliseconds, so the last digit is dropped: 12345 units become 1234 ms.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(time / 10));
}

// Copies the bytes, since reading through a cast pointer would break the aliasing and alignment
// rules.
template <typename T> T read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The scale is a decimal exponent: raw 12345 with scale -2 gives 123.45, and 12 with scale 2 gives
// 1200.0. Scale 0 stays an exact integer.
Value integerValue(qint64 raw, int scale) {
    if (scale == 0)
        return raw;
    // Dividing by an exact power of ten keeps 1234.5 from reading as 1234.4999...
    return scale < 0 ? static_cast<double>(raw) / std::pow(10.0, -scale)
                     : static_cast<double>(raw) * std::pow(10.0, scale);
}

} // namespace

QString TextOf(const char* bytes, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return AnsiCodec::toUnicode(QByteArray(bytes, length));
    }
    return QString::fromLatin1(bytes, length);
}

Value ValueOf(const Column& c, const unsigned char* message) {
    if (read<short>(message + c.nullOffset))
        return std::monostate{};
    const unsigned char* at = message + c.offset;
    switch (c.type) {
    case SQL_TEXT: {
        // CHAR values come without their pad blanks.
        qsizetype length = c.length;
        const char* bytes = reinterpret_cast<const char*>(at);
        while (length > 0 && bytes[length - 1] == ' ')
            --length;
        return TextOf(bytes, length);
    }
    case SQL_VARYING:
        // The text follows a two-byte length; unlike CHAR, blanks at its end are kept.
        return TextOf(reinterpret_cast<const char*>(at) + sizeof(short), read<unsigned short>(at));
    case SQL_SHORT:
        return integerValue(read<qint16>(at), c.scale);
    case SQL_LONG:
        return integerValue(read<qint32>(at), c.scale);
    case SQL_INT64:
        return integerValue(read<qint64>(at), c.scale);
    case SQL_FLOAT:
        return static_cast<double>(read<float>(at));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return read<double>(at);
    case SQL_TIMESTAMP: {
        const auto ts = read<ISC_TIMESTAMP>(at);
        // The time stays in ten-thousandths here, while a plain TIME loses its last digit in
        // timeOf.
        return Timestamp{dateOf(ts.timestamp_date), ts.timestamp_time};
    }
    case SQL_TYPE_DATE:
        return dateOf(read<ISC_DATE>(at));
    case SQL_TYPE_TIME:
        return timeOf(read<ISC_TIME>(at));
    case SQL_BOOLEAN:
        return static_cast<qint64>(*at != 0);
    default:
        return std::monostate{}; // SQL_NULL; other types are refused at prepare
    }
}

bool IsReadable(unsigned type) {
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
    case SQL_NULL:
        return true;
    default:
        return false;
    }
}

} // namespace numora::fb
