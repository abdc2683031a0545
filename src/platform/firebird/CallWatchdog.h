#pragma once

#include <firebird/Interface.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace numora::fb {

// Cuts an attachment whose call has not come back by its deadline: a server
// that stops answering (a stopped process, a host gone without a reset)
// would otherwise hold the calling thread for as long as TCP keeps trying.
// Cancelling with fb_cancel_abort from the watchdog's own thread closes the
// connection, and the waiting call then fails.
class CallWatchdog {
public:
    CallWatchdog();
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Watches one call for the lifetime of the object. It holds a reference
    // of its own to the attachment: a detach that succeeds releases the
    // caller's, and a cancel that fires just then must still find the
    // attachment alive.
    class Armed {
    public:
        Armed(CallWatchdog& watchdog, Firebird::IAttachment* attachment,
              std::chrono::milliseconds limit);
        // Waits for a cancel in progress, then lets the attachment go.
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;

        // The deadline passed and the attachment was cut.
        bool fired() const;

    private:
        CallWatchdog& FWatchdog;
        Firebird::IAttachment* FAttachment;
    };

private:
    void run();

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    Firebird::IAttachment* FTarget = nullptr;
    std::chrono::steady_clock::time_point FDeadline;
    bool FFired = false;
    bool FStop = false;
    std::thread FThread;
};

} // namespace numora::fb
