#include "update/VersionFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    numora::OfferedVersion(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
