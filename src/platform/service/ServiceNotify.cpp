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

} // namespace numora
