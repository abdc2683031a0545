/*
 * Reads two values out of version-file text: an offered version number and a package digest. Both
 * public functions walk the lines through forEachLine, compare the start of the trimmed line with
 * a marker and hand the rest to a strict value parser. A later marked line overwrites the result
 * of an earlier one even when it is malformed, so a good value can end as -1 or as an empty
 * string. No state is kept between calls.
 */
#include "update/VersionFile.h"

#include <climits>

namespace numora {

namespace {

constexpr std::string_view Marker = "#version=";
constexpr std::string_view DigestMarker = "#package-sha256=";

bool isBlankOrControl(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // trimmed as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

// An optional sign and decimal digits that fit a 32-bit integer; leading
// blanks are allowed ("#version= 8"), as the server's files are hand-written.
int decimalOrMinusOne(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return -1;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
        // Tested after every digit, so value cannot overflow however long the text is. INT_MAX + 1
        // passes here because "-2147483648" needs it; without the minus sign the range check below
        // turns it into -1.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return -1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return -1;
    return static_cast<int>(value);
}

std::string digestOrEmpty(std::string_view text) {
    text = trimmed(text);
    if (text.size() != 64)
        return {};
    std::string digest;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digest += c;
        else if (c >= 'a' && c <= 'f')
            digest += c;
        else if (c >= 'A' && c <= 'F')
            digest += static_cast<char>(c - 'A' + 'a');
        else
            return {};
    }
    return digest;
}

// Calls take(line) for every line, trimmed. CR LF is one line end; a lone
// CR or LF is one as well.
template <typename Take> void forEachLine(std::string_view text, Take take) {
    while (!text.empty()) {
        // With no line end left, end is npos and substr takes the whole rest as the last line.
        const std::size_t end = text.find_first_of("\r\n");
        take(trimmed(text.substr(0, end)));
        if (end == std::string_view::npos)
            break;
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        text.remove_prefix(next);
    }
}

} // namespace

int OfferedVersion(std::string_view text) {
    int offered = 0;
    forEachLine(text, [&offered](std::string_view line) {
        if (line.substr(0, Marker.size()) == Marker)
            offered = decimalOrMinusOne(line.substr(Marker.size()));
    });
    return offered;
}

std::string PackageDigest(std::string_view text) {
    std::string digest;
    forEachLine(text, [&digest](std::string_view line) {
        if (line.substr(0, DigestMarker.size()) == DigestMarker)
            digest = digestOrEmpty(line.substr(DigestMarker.size()));
    });
    return digest;
}

} // namespace numora
