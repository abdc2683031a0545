#pragma once

namespace numora {

// Threads that their owner could not end in time because they are inside a
// library call that does not return (a connect the server never answers, a
// sound server that stopped). The libraries' own clean-up at exit would pull
// their state from under that call, so a process with such a thread ends
// without it.
class LeftThreads {
public:
    // Said by the owner that leaves its thread to end with the process.
    static void mark();
    static bool any();
};

} // namespace numora
