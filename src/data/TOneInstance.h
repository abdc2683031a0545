#pragma once

#include <QString>

namespace numora {

// Only one copy of the program runs at a time. The guard holds an exclusive
// lock on the file "<program file name>.lock" in the program folder; the
// kernel drops the lock when the process ends, also on a crash. Testing and
// taking the lock are one step.
class TOneInstance {
public:
    TOneInstance(const QString& programFolder, const QString& programFileName);
    ~TOneInstance();
    TOneInstance(const TOneInstance&) = delete;
    TOneInstance& operator=(const TOneInstance&) = delete;

    // True when this copy is the first one and goes on.
    bool FOwnsMutex() const { return FOwnsLock; }
    // A later copy ends at once without a message.
    bool Terminate() const { return true; }

    static QString lockPath(const QString& programFolder, const QString& programFileName);

private:
    int FLockFd = -1;
    bool FOwnsLock = false;
};

} // namespace numora
