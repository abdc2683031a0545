#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace numora {

// The signals that end the program normally.
inline constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Turns the stop signals (SIGTERM from a service manager or a shutdown,
// SIGINT from Ctrl-C, SIGHUP when the session ends) into a Qt signal on the
// user-interface thread, through a pipe that the handler writes one byte to:
// nothing but that write happens inside the handler. A stop signal left
// pending by a program image that started this one again (blocked through
// execv) is taken as soon as the handler is in place.
class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once a stop signal has arrived, before the user-interface thread
    // has taken it: code that blocks that thread (a network request) asks
    // this to give up in time.
    static bool received();
    // Emits stopRequested at once for every stop signal that arrived and has
    // not been handled yet (the event loop takes them only when it runs).
    static void takePending();
    // Blocks the stop signals in the calling thread: one that arrives stays
    // pending, also through execv, until a new StopSignals takes it. Returns
    // the signal mask from before, for restoreMask. Called first thing in
    // main, before any thread exists, it keeps them from the threads that
    // Qt starts with the application (its X connection's); a thread started
    // later that takes one hands it to the thread that made StopSignals, so
    // that one blocked there stays pending.
    static sigset_t block();
    static void restoreMask(const sigset_t& mask);

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace numora
