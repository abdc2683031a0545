/*
 * Logs a step with its clock reading the first time it is reached; a locked set of names makes
 * this hold across threads.
 */
#include "platform/service/StartupTrace.h"

#include "platform/service/Log.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>

#include <ctime>

namespace numora {

namespace {

QMutex gLock;
QSet<QByteArray> gReached;

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace

void StartupTrace::mark(const char* step) {
    // Read before taking the lock, so that waiting for it does not count towards the step.
    const double at = monotonicMs();
    {
        const QMutexLocker locker(&gLock);
        const QByteArray name(step);
        if (gReached.contains(name))
            return;
        gReached.insert(name);
    }
    qCDebug(lcStartup, "%s %.1f", step, at);
}

} // namespace numora
