#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace numora {

// The power of the screen that the board is shown on.
class ScreenPower {
public:
    virtual ~ScreenPower() = default;
    // Turns the screen on or off; false when that did not happen.
    virtual bool setOn(bool on) = 0;
    // Whether the screen is on now; nullopt when that cannot be told.
    virtual std::optional<bool> isOn() = 0;
};

// The screen's power through the X server's DPMS extension, on a connection
// of its own to the display that DISPLAY names. Turning it off arms DPMS
// without time-outs of its own, so the server never turns it off by itself;
// turning it on disarms DPMS again, as the session starts the server. Null,
// with the reason in problem, when there is no such server or it has no DPMS.
std::unique_ptr<ScreenPower> DpmsScreenPower(QString& problem);

} // namespace numora
