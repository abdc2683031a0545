#pragma once

#include <string>
#include <string_view>

namespace numora {

// The version that the update server's version file offers. The file is text
// in lines ending at CR, LF or CR LF; of the lines that, trimmed of blanks and
// control characters, begin with "#version=" (exact case) the last one counts.
// Its rest read as a decimal integer is the result, -1 when it is not one; 0
// when no line carries the marker. Kept free of Qt so that it can be fuzzed.
int OfferedVersion(std::string_view text);

// The SHA-256 of the updater package that a signed version file names, in a
// line "#package-sha256=" followed by 64 hexadecimal digits (older boards
// ignore the line). Of several such lines the last one counts. Lower-case
// hex; empty when no line carries the marker or its value is not a digest.
std::string PackageDigest(std::string_view text);

} // namespace numora
