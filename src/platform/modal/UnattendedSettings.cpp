#include "platform/modal/UnattendedSettings.h"

#include "platform/service/ServiceNotify.h"

#include <QByteArray>

#include <algorithm>
#include <limits>
#include <optional>

namespace numora {

namespace {

struct Setting {
    const char* name;
    int whenUnset;    // seconds
    int whenUnusable; // seconds
};

constexpr Setting kBoxTimeout{"NUMORA_BOX_TIMEOUT", 0, 60};
constexpr Setting kEditorIdle{"NUMORA_EDITOR_IDLE", 300, 300};

// What a box under the service leaves of the watchdog's time: a statement's
// 10 s deadline that comes before a failure box, and as much to spare.
constexpr qint64 kWatchdogRoomMs = 20000;

// The longest time a Qt timer can wait; a longer setting means as good as never.
constexpr qint64 kLongestSeconds = std::numeric_limits<int>::max() / 1000;

// Plain decimal digits only: a sign, a unit, a fraction or a blank makes the
// value unusable, and a leading 0 does not make it octal.
std::optional<int> plainSeconds(const QByteArray& text) {
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    qint64 seconds = 0;
    for (const char c : text)
        seconds = std::min(kLongestSeconds, seconds * 10 + (c - '0'));
    return static_cast<int>(seconds);
}

int seconds(const Setting& setting) {
    if (qEnvironmentVariableIsEmpty(setting.name))
        return setting.whenUnset;
    return plainSeconds(qgetenv(setting.name)).value_or(setting.whenUnusable);
}

} // namespace

int BoxTimeoutMs() {
    const int set = seconds(kBoxTimeout) * 1000;
    if (!ServiceNotify::underService())
        return set;
    // Nobody may be at a service's screen: a box before the board is ready
    // (no watchdog yet) ends too.
    qint64 timeout = set > 0 ? set : kBoxTimeout.whenUnusable * 1000;
    // A box holds the refresh and so the watchdog's pings: it ends before the
    // watchdog ends the board, with room for a statement's deadline before it.
    if (const qint64 watchdog = ServiceNotify::watchdogMs(); watchdog > 0) {
        const qint64 room = std::min<qint64>(watchdog / 2, kWatchdogRoomMs);
        timeout = std::clamp<qint64>(watchdog - room, 1, timeout);
    }
    return static_cast<int>(timeout);
}

int EditorIdleMs() {
    return seconds(kEditorIdle) * 1000;
}

QStringList UnusableUnattendedSettings() {
    QStringList problems;
    for (const Setting& setting : {kBoxTimeout, kEditorIdle}) {
        if (qEnvironmentVariableIsEmpty(setting.name))
            continue;
        const QByteArray value = qgetenv(setting.name);
        if (!plainSeconds(value))
            problems << QStringLiteral("%1=\"%2\" is not a whole number of seconds; %3 s are used.")
                            .arg(QString::fromLatin1(setting.name), QString::fromLocal8Bit(value))
                            .arg(setting.whenUnusable);
    }
    return problems;
}

} // namespace numora
