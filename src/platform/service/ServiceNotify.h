#pragma once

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
};

} // namespace numora
