/*
 * Finds the version note by walking ELF tables. ReadVersionNote checks the file header, then
 * describes the section table and, if that yields nothing, the segment table as a Table of field
 * positions, so that findInTable can serve both. That function hands the bytes of each fitting
 * entry to findInNotes, which steps from note to note until name, type and length match.
 */
#include "update/ElfVersionNote.h"

#include <cstring>

namespace numora {

namespace {

constexpr std::uint32_t SectionNote = 7; // SHT_NOTE
constexpr std::uint32_t SegmentNote = 4; // PT_NOTE
constexpr std::uint32_t NoteTypeVersion = 1;
// The stored name counts its closing NUL, so the length is given explicitly; built from the bare
// literal, the view would stop before it.
constexpr std::string_view NoteName{"NUMORA\0", 7};
// Split in two because a hex escape takes in every hex digit that follows, and the E of ELF is
// one.
constexpr std::string_view Magic{"\x7F"
                                 "ELF",
                                 4};

// Needs at least size bytes, and size at most 8. The cast to unsigned char keeps bytes from 0x80
// up from being sign-extended over the higher ones. Bytes 01 02 give 0x0201, whatever the host's
// byte order.
std::uint64_t readLE(std::string_view bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

// Bounds-checked little-endian reads from the image.
class Image {
public:
    explicit Image(std::string_view bytes) : FBytes(bytes) {}

    bool contains(std::uint64_t offset, std::uint64_t length) const {
        // Compares by subtraction because offset + length could wrap around with values taken from
        // the file.
        return offset <= FBytes.size() && length <= FBytes.size() - offset;
    }
    // Check with contains() first: substr throws when the offset is past the end and silently
    // shortens a length that is too long.
    std::string_view slice(std::uint64_t offset, std::uint64_t length) const {
        return FBytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    std::uint64_t u16(std::uint64_t offset) const { return readLE(slice(offset, 2), 2); }
    std::uint64_t u32(std::uint64_t offset) const { return readLE(slice(offset, 4), 4); }
    std::uint64_t u64(std::uint64_t offset) const { return readLE(slice(offset, 8), 8); }

private:
    std::string_view FBytes;
};

std::uint64_t padded(std::uint64_t size, std::uint64_t alignment) {
    // Rounds up to a multiple: with alignment 4, 7 becomes 8 and 8 stays 8. The alignment must not
    // be zero.
    return (size + alignment - 1) / alignment * alignment;
}

// Walks the notes of one note section or segment.
std::optional<FileVersion> findInNotes(std::string_view notes, std::uint64_t alignment) {
    // The alignment comes from the file; whatever is not 8 counts as 4, so a zero never reaches
    // the division in padded().
    alignment = alignment == 8 ? 8 : 4;
    while (notes.size() >= 12) {
        const std::uint64_t nameSize = readLE(notes, 4);
        const std::uint64_t descSize = readLE(notes.substr(4), 4);
        const std::uint64_t type = readLE(notes.substr(8), 4);
        const std::uint64_t nameSpace = padded(nameSize, 4);
        const std::uint64_t descSpace = padded(descSize, alignment);
        if (nameSpace > notes.size() - 12)
            return std::nullopt;
        const std::string_view name = notes.substr(12, static_cast<std::size_t>(nameSize));
        // The padding is counted from the start of the note, header included: a 7-byte name takes
        // 8, and 12 + 8 = 20 stays 20 at alignment 4 but becomes 24 at alignment 8.
        const std::uint64_t descOffset = padded(12 + nameSpace, alignment);
        if (descOffset > notes.size() || descSize > notes.size() - descOffset)
            return std::nullopt;
        const std::string_view desc =
            notes.substr(static_cast<std::size_t>(descOffset), static_cast<std::size_t>(descSize));
        if (name == NoteName && type == NoteTypeVersion && desc.size() >= 16)
            return FileVersion{static_cast<std::uint32_t>(readLE(desc, 4)),
                               static_cast<std::uint32_t>(readLE(desc.substr(4), 4)),
                               static_cast<std::uint32_t>(readLE(desc.substr(8), 4)),
                               static_cast<std::uint32_t>(readLE(desc.substr(12), 4))};
        // At least 12, the size of the note's header, so every pass shortens the view and the loop
        // ends.
        const std::uint64_t next = descOffset + descSpace;
        if (next > notes.size())
            return std::nullopt;
        notes.remove_prefix(static_cast<std::size_t>(next));
    }
    return std::nullopt;
}

struct TableEntry {
    std::uint64_t type;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t alignment;
};

// The section (or segment) header table: start, entry size and count, plus
// where each header keeps the fields that matter here.
struct Table {
    std::uint64_t offset;
    std::uint64_t entrySize;
    std::uint64_t count;
    std::uint64_t minEntrySize;
    std::uint64_t typeAt, offsetAt, sizeAt, alignAt;
};

std::optional<FileVersion> findInTable(const Image& image, const Table& table,
                                       std::uint32_t noteType) {
    // The offset is checked first, so that offset + i * entrySize cannot wrap.
    if (table.count == 0 || table.entrySize < table.minEntrySize ||
        !image.contains(table.offset, 0))
        return std::nullopt;
    for (std::uint64_t i = 0; i < table.count; ++i) {
        const std::uint64_t at = table.offset + i * table.entrySize;
        // Covers all four field reads below, since the furthest, at 48, ends at 56 and
        // minEntrySize is 56 or 64.
        if (!image.contains(at, table.minEntrySize))
            return std::nullopt;
        const TableEntry entry{image.u32(at + table.typeAt), image.u64(at + table.offsetAt),
                               image.u64(at + table.sizeAt), image.u64(at + table.alignAt)};
        // An entry whose data lies outside the image is passed over, so a later one can still
        // supply the note; a header outside it ends the search.
        if (entry.type != noteType || !image.contains(entry.offset, entry.size))
            continue;
        if (auto version = findInNotes(image.slice(entry.offset, entry.size), entry.alignment))
            return version;
    }
    return std::nullopt;
}

} // namespace

std::optional<FileVersion> ReadVersionNote(std::string_view bytes) {
    const Image image(bytes);
    constexpr std::uint64_t HeaderSize = 64;
    // The length is checked before any header field is read; the fixed offsets used below all lie
    // within these 64 bytes.
    if (!image.contains(0, HeaderSize) || bytes.substr(0, 4) != Magic)
        return std::nullopt;
    if (bytes[4] != 2 || bytes[5] != 1) // 64-bit, little-endian
        return std::nullopt;

    // At most 65535 entries each (16-bit counts), so the products below cannot overflow.
    const Table sections{image.u64(40), image.u16(58), image.u16(60), 64, 4, 24, 32, 48};
    if (auto version = findInTable(image, sections, SectionNote))
        return version;
    // Segment headers are 56 bytes long and keep type, offset, size and alignment at 0, 8, 32 and
    // 48, unlike section headers.
    const Table segments{image.u64(32), image.u16(54), image.u16(56), 56, 0, 8, 32, 48};
    return findInTable(image, segments, SegmentNote);
}

} // namespace numora
