#pragma once

namespace numora {

// The self-update hand-over block of the start-up sequence. True when the
// updater was started: the program must then end before it touches the
// database.
bool UpdateHandOver();

} // namespace numora
