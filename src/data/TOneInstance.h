#pragma once

#include <QString>

namespace numora {

// Only one copy of the program runs at a time. The guard holds an exclusive
// lock on a file named after the program file; the kernel drops the lock when
// the process ends, also on a crash. Testing and taking the lock are one step.
class TOneInstance {
public:
    explicit TOneInstance(const QString& programFileName);
    ~TOneInstance();
    TOneInstance(const TOneInstance&) = delete;
    TOneInstance& operator=(const TOneInstance&) = delete;

    // True when this copy is the first one (it then holds the lock).
    bool FOwnsMutex() const { return FLockFd >= 0; }
    // A later copy ends at once without a message.
    bool Terminate() const { return true; }

    static QString lockPath(const QString& programFileName);

private:
    int FLockFd = -1;
};

} // namespace numora
