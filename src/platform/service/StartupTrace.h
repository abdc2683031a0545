#pragma once

namespace numora {

// Marks the steps of a start on the monotonic clock, under the debug output
// of "numora.startup" (off unless asked for: QT_LOGGING_RULES=
// "numora.startup.debug=true"). Each line reads "<step> <milliseconds>",
// the clock's reading, so that a program that started this one on the same
// clock can tell how long each step took from its own exec. A step is
// written the first time it is reached only; later marks of it do nothing.
class StartupTrace {
public:
    static void mark(const char* step);
};

} // namespace numora
