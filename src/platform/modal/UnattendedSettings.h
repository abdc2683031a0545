#pragma once

#include <QStringList>

namespace numora {

// Installation settings of a board that nobody attends, read from the
// environment at each use (an empty value counts as unset). Both are whole seconds in plain decimal
// digits
// ("010" is ten seconds).
//
// NUMORA_BOX_TIMEOUT: after this time a box that reports a failure or asks a
// question closes by itself; unset or 0: the box waits. Any other value
// ("60s", "-5", "2.5") counts as 60. Under a service manager every box ends:
// unset or 0 count as 60, and no box outlasts the watchdog's time less 20 s
// (less half of it when that is shorter than 40 s).
int BoxTimeoutMs();

// NUMORA_EDITOR_IDLE: after this time without a key or mouse input a settings
// screen, and every dialog it opened, closes as cancelled; unset: 300; 0:
// never. Any other value counts as 300.
int EditorIdleMs();

// One sentence for each of these settings that holds an unusable value, to be
// reported when the program starts; empty when both are usable.
QStringList UnusableUnattendedSettings();

} // namespace numora
