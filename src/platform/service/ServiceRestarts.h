#pragma once

#include <QtGlobal>

#include <optional>

namespace numora {

// How often the service manager has restarted the board's service by itself
// since the service was last started by hand: systemd's NRestarts of the
// unit that the process's INVOCATION_ID belongs to, asked over the system
// bus (systemd sets no variable of its own for it). nullopt when the board
// does not run under systemd or the bus gives no answer within timeoutMs
// per call.
std::optional<quint32> ServiceRestarts(int timeoutMs = 1000);

} // namespace numora
