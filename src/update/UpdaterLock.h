#pragma once

#include <QString>

namespace numora {

// At most one updater runs at a time. The hand-over takes an exclusive lock
// on "NUMORA.updater.lock" in the program folder and hands it to the updater
// as an open descriptor: the lock is held for as long as the updater (or a
// process it started and gave the descriptor on) runs, and the kernel drops
// it when the last of them ends, also on a crash.
class UpdaterLock {
public:
    // Takes the lock. A copy of it that this process inherited (a board
    // that an updater started) is closed first: it is the updater's, not
    // this board's.
    explicit UpdaterLock(const QString& programFolder);
    ~UpdaterLock();
    UpdaterLock(const UpdaterLock&) = delete;
    UpdaterLock& operator=(const UpdaterLock&) = delete;

    bool held() const { return FFd >= 0; }
    // Why the lock is not held: an updater still runs, or the system's text.
    const QString& error() const { return FError; }

    // The descriptor goes to the next process started (the updater) and no
    // further; call inherited(false) once it has started.
    void inherited(bool byNextProcess);

private:
    int FFd = -1;
    QString FError;
};

inline constexpr char16_t UpdaterLockFileName[] = u"NUMORA.updater.lock";

} // namespace numora
