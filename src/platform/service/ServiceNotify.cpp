#include "platform/service/ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace numora {

// NOTIFY_SOCKET stays set, so that a board that the updater starts again
// reports to the same service.
void ServiceNotify::ready() {
    sd_notify(0, "READY=1");
}

void ServiceNotify::watchdog() {
    sd_notify(0, "WATCHDOG=1");
}

} // namespace numora
