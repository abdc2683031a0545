/*
 * Turns a name stored in a cabinet into a relative path with '/' between its parts, working on the
 * text alone. It gives nullopt for a name that is empty, holds a NUL, starts with a separator or
 * drive letter, climbs above its start or leaves no part.
 */
#include "update/CabNameCheck.h"

#include <vector>

namespace numora {

std::optional<std::string> CabEntryPath(std::string_view storedName) {
    if (storedName.empty() || storedName.find('\0') != std::string_view::npos)
        return std::nullopt;
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (isSeparator(storedName.front()))
        return std::nullopt;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (storedName.size() >= 2 && isLetter(storedName[0]) && storedName[1] == ':')
        return std::nullopt;

    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= storedName.size()) {
        std::size_t end = start;
        while (end < storedName.size() && !isSeparator(storedName[end]))
            ++end;
        const std::string_view part = storedName.substr(start, end - start);
        if (part == "..") {
            // ".." takes back the part before it: "a\..\b" gives "b", while "a\..\..\b" has
            // nothing left to take back and is refused.
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty())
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
