#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace numora {

// The name stored for a file in a cabinet, made into a path relative to the
// folder it is unpacked into: "\" becomes "/", empty and "." parts are
// dropped, "a/../b" is resolved. nullopt when the name would place the file
// outside that folder (an absolute name, a drive prefix such as "C:", also
// behind "." parts, or ".." climbing above the folder), when it names no
// file, or when it holds a NUL.
// The package comes from the network, so its names are never trusted; kept
// free of Qt so that it can be fuzzed.
std::optional<std::string> CabEntryPath(std::string_view storedName);

} // namespace numora
