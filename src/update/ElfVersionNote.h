#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace numora {

// The four-part file version a.b.c.d that the build embeds in the program
// file as an ELF note (name "NUMORA", type 1, four 32-bit numbers).
struct FileVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t tweak = 0;
};

// Finds the version note in the bytes of a 64-bit little-endian ELF file:
// in its note sections, else in its note segments (a file stripped of its
// section table still has them). nullopt for any other file or a file without the note. Every
// offset is checked against the image, so a damaged file cannot make it read outside; kept free of
// Qt so that it can be fuzzed.
std::optional<FileVersion> ReadVersionNote(std::string_view image);

} // namespace numora
