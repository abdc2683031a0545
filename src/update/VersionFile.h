#pragma once

#include <string_view>

namespace numora {

// The version that the update server's version file offers. The file is text
// in lines ending at CR, LF or CR LF; of the lines that, trimmed of blanks and
// control characters, begin with "#version=" (exact case) the last one counts.
// Its rest read as a decimal integer is the result, -1 when it is not one; 0
// when no line carries the marker. Kept free of Qt so that it can be fuzzed.
int OfferedVersion(std::string_view text);

} // namespace numora
