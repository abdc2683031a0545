/*
 * Normalises a stored name into a relative path or refuses it, working on the text alone without
 * asking the file system. Names that begin absolute are refused first; the rest is split at both
 * kinds of separator, resolved on a stack of parts and joined with "/".
 */
#include "platform/files/CabNameCheck.h"

#include <vector>

namespace numora {

namespace {

bool hasDrivePrefix(std::string_view name) {
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return name.size() >= 2 && isLetter(name[0]) && name[1] == ':';
}

} // namespace

std::optional<std::string> CabEntryPath(std::string_view storedName) {
    if (storedName.empty() || storedName.find('\0') != std::string_view::npos)
        return std::nullopt;
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (isSeparator(storedName.front()))
        return std::nullopt;
    if (hasDrivePrefix(storedName))
        return std::nullopt;

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= storedName.size()) {
        std::size_t end = start;
        while (end < storedName.size() && !isSeparator(storedName[end]))
            ++end;
        const std::string_view part = storedName.substr(start, end - start);
        // The stack depth is the depth below the target folder: "a\..\b" pushes a, pops it and
        // leaves "b", while "a\..\..\b" meets the second ".." with an empty stack and is refused.
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // ".\\C:\\x" must not turn into a drive name either.
    if (parts.empty() || hasDrivePrefix(parts.front()))
        return std::nullopt;

    std::string path;
    for (const std::string_view part : parts) {
        if (!path.empty())
            path += '/';
        path += part;
    }
    return path;
}

} // namespace numora
