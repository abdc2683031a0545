#pragma once

#include "platform/service/StopSignals.h"

#include <csignal>
#include <iterator>

namespace numora::fb {

// The client library installs handlers for the stop signals when it first
// connects, and they do not end the program: while one of these lives, the
// process's own dispositions of the stop signals are kept and put back
// afterwards.
class KeptSignals {
public:
    KeptSignals();
    ~KeptSignals();
    KeptSignals(const KeptSignals&) = delete;
    KeptSignals& operator=(const KeptSignals&) = delete;

private:
    struct sigaction FSaved[std::size(kStopSignals)] = {};
};

} // namespace numora::fb
