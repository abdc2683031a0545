#pragma once

namespace numora {

// The self-update hand-over block of the start-up sequence. True when the
// updater was started: the program must then end before it touches the
// database, with HandedOverExitStatus.
bool UpdateHandOver();

// The exit status after a hand-over: not 0, so that a service manager
// starts the board again once the updater has ended, whatever the updater
// did.
inline constexpr int HandedOverExitStatus = 6;

// True for a board that an updater started while a service manager runs
// the board (the hand-over marks the updater's environment so): that copy
// ends at once, and the service's own start is the one board.
bool StartedByUpdaterUnderService();

} // namespace numora
