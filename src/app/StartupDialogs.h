#pragma once

#include <QString>

#include <optional>

namespace numora {

// Asks for the layout on a first start: 1 for the compact layout (the small
// screen was chosen), 0 for the full layout (the large screen, or closed).
int AskDisplaySetting();

// Asks for the POS server's address until a test connection succeeds.
// Returns the trimmed entry with DM->dbSvr left connected to it, or nullopt
// when the operator cancelled (dbSvr then not connected).
std::optional<QString> AskServerAddress();

} // namespace numora
