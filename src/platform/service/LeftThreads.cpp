/*
 * Holds one process-wide flag: once mark() sets it, it stays set.
 */
#include "platform/service/LeftThreads.h"

#include <atomic>

namespace numora {

namespace {

std::atomic<bool> gAny = false;

} // namespace

void LeftThreads::mark() {
    gAny = true;
}

bool LeftThreads::any() {
    return gAny;
}

} // namespace numora
