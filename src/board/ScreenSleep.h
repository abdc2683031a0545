#pragma once

#include "platform/screen/ScreenHours.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace numora {

class ScreenPower;

// Puts the screen to sleep while the shop is closed: off outside the hours of
// NUMORA_SCREEN_HOURS, on at their start. Outside them a key or pointer
// input, or a newly ready order, wakes the screen for kAwakeMs, so that a shop
// that opens early or closes late still calls its customers. The board
// refreshes all the while; only the screen's power changes.
class ScreenSleep : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    static constexpr qint64 kAwakeMs = 10 * 60 * 1000;
    static constexpr int kCheckMs = 1000;

    // Looks at the clock at once and then every kCheckMs.
    ScreenSleep(const ScreenHours& hours, std::unique_ptr<ScreenPower> power,
                Clock clock = &QDateTime::currentDateTime);
    ~ScreenSleep() override;

    // From the installation setting: null when it is unset, or when it cannot
    // be used (said once on standard error); the screen then stays on.
    static std::unique_ptr<ScreenSleep> fromSettings();

    // A newly ready order, or input: the screen comes on.
    void wake();
    // One look at the clock and at the screen.
    void check();
    bool screenOn() const { return FOn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void turn(bool on);

    ScreenHours FHours;
    std::unique_ptr<ScreenPower> FPower;
    Clock FClock;
    QDateTime FAwakeUntil;
    bool FOn = true;
    bool FTurnedOff = false;
    bool FFailureSaid = false;
    QTimer FTimer;
};

} // namespace numora
