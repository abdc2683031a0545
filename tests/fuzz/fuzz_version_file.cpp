#include "update/VersionFile.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The plain reading of a version file: lines split at every CR and LF (the
// empty lines between a CR and its LF carry no marker), trimmed of bytes up
// to the blank; the rest of the last marker line as a decimal int, -1 when
// it is not one; 0 without a marker line.
int referenceVersion(std::string_view text) {
    int offered = 0;
    std::string line;
    const auto takeLine = [&offered](std::string current) {
        while (!current.empty() && static_cast<unsigned char>(current.front()) <= ' ')
            current.erase(0, 1);
        while (!current.empty() && static_cast<unsigned char>(current.back()) <= ' ')
            current.pop_back();
        if (current.rfind("#version=", 0) != 0)
            return;
        std::string rest = current.substr(9);
        while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= ' ')
            rest.erase(0, 1);
        const bool negative = !rest.empty() && rest.front() == '-';
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
            rest.erase(0, 1);
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) {
            offered = -1;
            return;
        }
        rest.erase(0, std::min(rest.find_first_not_of('0'), rest.size() - 1));
        if (rest.size() > 10) {
            offered = -1;
            return;
        }
        const long long value = (negative ? -1 : 1) * std::stoll(rest);
        offered = value < INT_MIN || value > INT_MAX ? -1 : static_cast<int>(value);
    };
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            takeLine(line);
            line.clear();
        } else {
            line += c;
        }
    }
    takeLine(line);
    return offered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (numora::OfferedVersion(text) != referenceVersion(text))
        std::abort();
    return 0;
}
