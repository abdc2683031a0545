#pragma once

namespace numora::test {

// Makes an allocation fail with std::bad_alloc, as when memory runs out, to
// reach the "anything else failed" paths: the global operator new of a test
// program that uses these is replaced.

// The next allocation of the calling thread fails.
void FailNextAllocationHere();

// The first allocation of a thread that allocates for the first time after
// this call fails (one allocation in all): the start of a thread that the
// code under test starts.
void FailFirstAllocationOfNewThread();

// Nothing armed fails any more.
void StopFailingAllocations();

} // namespace numora::test
