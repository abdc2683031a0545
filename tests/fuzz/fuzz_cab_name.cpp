/*
 * Fuzz target that passes arbitrary bytes to CabEntryPath as a stored name and aborts, which the
 * fuzzer reports as a crash, when an accepted path could leave the target folder or changes on a
 * second pass.
 */
#include "platform/files/CabNameCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Whatever the stored name, an accepted path stays inside the target folder.
void checkStaysInside(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/' ||
        path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
        std::abort();
    while (!path.empty()) {
        // For "a/../b" the parts are "a", then "..", which aborts; without a further slash, substr
        // takes the whole rest.
        const std::size_t end = path.find('/');
        const std::string_view part = path.substr(0, end);
        if (part.empty() || part == "." || part == "..")
            std::abort();
        if (end == std::string_view::npos)
            break;
        path.remove_prefix(end + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes carry no terminator, so the view needs the explicit size.
    const auto path =
        numora::CabEntryPath(std::string_view(reinterpret_cast<const char*>(data), size));
    if (path) {
        checkStaysInside(*path);
        if (numora::CabEntryPath(*path) != path) // a checked path is its own check
            std::abort();
    }
    return 0;
}
