#include "platform/service/ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace numora {

// NOTIFY_SOCKET stays set. A board that the updater starts under the
// service carries it on, but ends before it would report: the service's own
// start is the board that reports.
void ServiceNotify::ready() {
    sd_notify(0, "READY=1");
}

void ServiceNotify::watchdog() {
    sd_notify(0, "WATCHDOG=1");
}

bool ServiceNotify::underService() {
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

qint64 ServiceNotify::watchdogMs() {
    uint64_t usec = 0;
    // WATCHDOG_PID names the process the watchdog is for; another one's is not ours.
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return 0;
    return static_cast<qint64>(usec / 1000);
}

} // namespace numora
