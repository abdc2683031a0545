/*
 * A background thread sleeps until an attachment is armed, then until its deadline, and cancels
 * the attachment if it is still the target by then. Arming and disarming only change the shared
 * target, deadline and fired flag under one mutex. There is a single target slot, so a second
 * Armed on the same watchdog replaces the first, and the end of either one disarms both.
 */
#include "platform/firebird/CallWatchdog.h"

#include "platform/firebird/Client.h"

namespace numora::fb {

CallWatchdog::CallWatchdog() : FThread([this] { run(); }) {}

CallWatchdog::~CallWatchdog() {
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_one();
    FThread.join();
}

void CallWatchdog::run() {
    std::unique_lock lock(FMutex);
    while (!FStop) {
        if (!FTarget) {
            FWake.wait(lock);
            continue;
        }
        if (FWake.wait_until(lock, FDeadline) == std::cv_status::no_timeout)
            continue; // disarmed, re-armed or stopping
        // The wait may time out just as the target changes, so both conditions are read again
        // under the mutex before anything is cut.
        if (FTarget && std::chrono::steady_clock::now() >= FDeadline) {
            Firebird::CheckStatusWrapper status(master()->getStatus());
            FTarget->cancelOperation(&status, fb_cancel_abort);
            status.dispose();
            FFired = true;
            FTarget = nullptr;
        }
    }
}

CallWatchdog::Armed::Armed(CallWatchdog& watchdog, Firebird::IAttachment* attachment,
                           std::chrono::milliseconds limit)
    : FWatchdog(watchdog), FAttachment(attachment) {
    if (FAttachment)
        FAttachment->addRef();
    {
        const std::lock_guard lock(watchdog.FMutex);
        watchdog.FTarget = attachment;
        watchdog.FDeadline = std::chrono::steady_clock::now() + limit;
        watchdog.FFired = false;
    }
    watchdog.FWake.notify_one();
}

CallWatchdog::Armed::~Armed() {
    {
        const std::lock_guard lock(FWatchdog.FMutex);
        FWatchdog.FTarget = nullptr;
    }
    if (FAttachment)
        FAttachment->release();
}

bool CallWatchdog::Armed::fired() const {
    const std::lock_guard lock(FWatchdog.FMutex);
    return FWatchdog.FFired;
}

} // namespace numora::fb
