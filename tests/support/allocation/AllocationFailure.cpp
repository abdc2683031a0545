/*
 * Replaces the global operator new so that a test can make one chosen allocation throw
 * std::bad_alloc. Arming sets a flag that operator new clears as it throws, so later allocations,
 * such as those of the error handling under test, succeed again.
 */
#include "support/allocation/AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool failNextHere = false;
// Counts the calls that arm a new thread's failure; a thread is born in the
// generation of its first allocation.
std::atomic<unsigned> generation = 1;
std::atomic<unsigned> armedGeneration = 0;

} // namespace

namespace numora::test {

void FailNextAllocationHere() {
    failNextHere = true;
}

void FailFirstAllocationOfNewThread() {
    armedGeneration = ++generation;
}

void StopFailingAllocations() {
    failNextHere = false;
    armedGeneration = 0;
}

} // namespace numora::test

void* operator new(std::size_t size) {
    thread_local const unsigned born = generation.load();
    if (failNextHere) {
        failNextHere = false;
        throw std::bad_alloc();
    }
    unsigned armed = armedGeneration.load(std::memory_order_relaxed);
    // Arming for the first time makes both counters 2: threads born in generation 1 pass, a new
    // one is born in 2 and fails. The exchange lets just one thread take the failure when several
    // start together.
    if (armed != 0 && born >= armed && armedGeneration.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    for (;;) {
        // malloc(0) may return null, but operator new has to return a real address.
        if (void* memory = std::malloc(size == 0 ? 1 : size))
            return memory;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
