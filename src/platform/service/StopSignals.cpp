#include "platform/service/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace numora {

namespace {

int gPipe[2] = {-1, -1};
pid_t gListener = 0; // the thread that made StopSignals
volatile std::sig_atomic_t gReceived = 0;
StopSignals* gInstance = nullptr;

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kStopSignals)
        sigaddset(&set, signalNumber);
    return set;
}

extern "C" void onStopSignal(int signalNumber) {
    const int saved = errno;
    // A thread that a library started after the handler was set takes the
    // signal too: it hands it to the listening thread. Blocked there for the
    // restart, it then stays pending through execv, instead of being noted
    // in the pipe that execv closes.
    if (::gettid() != gListener) {
        ::tgkill(::getpid(), gListener, signalNumber);
        errno = saved;
        return;
    }
    gReceived = 1;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop request; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kStopSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

StopSignals::StopSignals() {
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gReceived = 0;
    gListener = ::gettid();
    FNotifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &StopSignals::readPipe);
    setHandler(&onStopSignal);
    gInstance = this;
    const sigset_t stops = stopSet();
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

StopSignals::~StopSignals() {
    if (!FNotifier)
        return;
    gInstance = nullptr;
    setHandler(SIG_DFL);
    FNotifier.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

bool StopSignals::received() {
    return gReceived != 0;
}

void StopSignals::takePending() {
    if (gInstance)
        gInstance->readPipe();
}

sigset_t StopSignals::block() {
    const sigset_t stops = stopSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    return before;
}

void StopSignals::restoreMask(const sigset_t& mask) {
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

void StopSignals::readPipe() {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1)
        emit stopRequested(byte);
}

} // namespace numora
