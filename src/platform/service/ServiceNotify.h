#pragma once

#include <QtGlobal>

namespace numora {

// Tells the service manager about the board, when it runs as a service of
// type "notify" (NOTIFY_SOCKET set); otherwise both calls do nothing.
class ServiceNotify {
public:
    // The board is on the screen: start-up is over.
    static void ready();
    // The board's refresh cycle has completed one more round: the service's
    // watchdog restarts the board when these stop coming.
    static void watchdog();

    // True when a service manager started the board and listens to it.
    static bool underService();
    // The service's watchdog time for this process, in milliseconds; 0 when
    // there is none.
    static qint64 watchdogMs();
};

} // namespace numora
