#pragma once

#include <optional>

namespace numora {

// Scales the program for the screen before the application object exists:
// the layout chosen in the program folder's "Option.Ini" (the full layout
// while none is chosen yet) as large as the screen allows, or as
// NUMORA_SCALE says. argv is kept for a restart.
void PrepareScreenScale(char** argv);

// The factor by which the program is shown; nullopt when Qt is left to its own.
std::optional<double> ScreenScaleFactor();

// The factor below 1 that the board's stage has to draw it at, so that the
// layout fits a screen smaller than it; 1 when Qt's own factor suffices.
double BoardStageFactor();

// After the first start's layout choice, saved: when the chosen layout needs
// another factor than the one the program started with, the program file
// found at the start runs again in the same process (so a service manager
// keeps watching it), now scaled for that layout. Returns when no restart is
// needed, when it failed, or when an end request came first.
void RestartForLayout(int displaySetting);

// True in the program image that RestartForLayout started: this start has
// already asked the update server.
bool StartedAgainForLayout();

} // namespace numora
