#include "board/ScreenSleep.h"

#include "data/Health.h"
#include "platform/screen/ScreenPower.h"
#include "platform/service/Log.h"

#include <QCoreApplication>
#include <QEvent>

namespace numora {

ScreenSleep::ScreenSleep(const ScreenHours& hours, std::unique_ptr<ScreenPower> power, Clock clock)
    : FHours(hours), FPower(std::move(power)), FClock(std::move(clock)) {
    // A board started again may find the screen that its predecessor turned off.
    FOn = FPower->isOn().value_or(true);
    FTurnedOff = !FOn;
    Health::screenOn(FOn);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    connect(&FTimer, &QTimer::timeout, this, &ScreenSleep::check);
    FTimer.start(kCheckMs);
    check();
}

// The screen is left as it is: a board started again at night keeps it dark.
ScreenSleep::~ScreenSleep() = default;

std::unique_ptr<ScreenSleep> ScreenSleep::fromSettings() {
    const QString setting = qEnvironmentVariable("NUMORA_SCREEN_HOURS").trimmed();
    if (setting.isEmpty())
        return nullptr;
    const std::optional<ScreenHours> hours = ParseScreenHours(setting);
    if (!hours) {
        qCWarning(lcScreen,
                  "NUMORA_SCREEN_HOURS=%s is not a range of hours such as 06:30-23:00; the "
                  "screen stays on.",
                  qPrintable(setting));
        return nullptr;
    }
    QString problem;
    std::unique_ptr<ScreenPower> power = DpmsScreenPower(problem);
    if (!power) {
        qCWarning(lcScreen, "NUMORA_SCREEN_HOURS is set, but %s; the screen stays on.",
                  qPrintable(problem));
        return nullptr;
    }
    return std::make_unique<ScreenSleep>(*hours, std::move(power));
}

void ScreenSleep::wake() {
    FAwakeUntil = FClock().addMSecs(kAwakeMs);
    if (!FOn)
        turn(true);
}

void ScreenSleep::check() {
    const QDateTime now = FClock();
    // A clock put back must not stretch the time awake.
    if (FAwakeUntil.isValid() && now.msecsTo(FAwakeUntil) > kAwakeMs)
        FAwakeUntil = now.addMSecs(kAwakeMs);
    // The X server itself lights the screen at any input it gets, also
    // input that reaches no window of the board.
    if (FTurnedOff && FPower->isOn().value_or(false)) {
        FTurnedOff = false;
        FOn = true;
        Health::screenOn(true);
        qCInfo(lcScreen, "The screen was woken by input.");
        FAwakeUntil = now.addMSecs(kAwakeMs);
    }
    const bool wanted = FHours.contains(now.time()) || (FAwakeUntil.isValid() && now < FAwakeUntil);
    if (wanted != FOn)
        turn(wanted);
}

bool ScreenSleep::eventFilter(QObject* watched, QEvent* event) {
    // Presses only: Qt makes up pointer moves of its own (a window shown
    // under the pointer), and a real move lights the screen in the X server,
    // which check() notices.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ScreenSleep::turn(bool on) {
    if (!FPower->setOn(on)) {
        // Said once, not every second; the board goes on either way.
        if (!FFailureSaid)
            qCWarning(lcScreen, "The screen could not be turned %s.", on ? "on" : "off");
        FFailureSaid = true;
        return;
    }
    FFailureSaid = false;
    FOn = on;
    FTurnedOff = !on;
    Health::screenOn(on);
    qCInfo(lcScreen, "The screen is turned %s.", on ? "on" : "off");
}

} // namespace numora
