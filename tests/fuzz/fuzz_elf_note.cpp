#include "update/ElfVersionNote.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view image(reinterpret_cast<const char*>(data), size);
    const auto version = numora::ReadVersionNote(image);
    if (!version)
        return 0;
    // A version is only ever read from the file: the note's name and its four
    // numbers, little-endian and in a row, are in it.
    std::string numbers;
    for (const std::uint32_t n : {version->major, version->minor, version->patch, version->tweak})
        for (int shift = 0; shift < 32; shift += 8)
            numbers += static_cast<char>((n >> shift) & 0xFF);
    if (image.find(std::string_view("NUMORA\0", 7)) == std::string_view::npos ||
        image.find(numbers) == std::string_view::npos)
        std::abort();
    return 0;
}
