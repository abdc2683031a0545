#pragma once

#include <QtGlobal>

namespace numora {

// How long nobody has touched the program: the time since the last key,
// mouse or touch input anywhere in it. It is watched from the first call of
// watch() on (an application-wide event filter); before that no input counts.
class InputIdle {
public:
    // Starts watching, if not yet, and counts this moment as input.
    static void watch();
    // Milliseconds since the last input, or since watch(); the largest number
    // while nothing is watched.
    static qint64 elapsedMs();
};

} // namespace numora
