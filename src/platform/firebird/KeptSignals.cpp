/*
 * Reads the current disposition of each stop signal on construction and installs the same ones
 * again on destruction.
 */
#include "platform/firebird/KeptSignals.h"

namespace numora::fb {

KeptSignals::KeptSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], nullptr, &FSaved[i]);
}

KeptSignals::~KeptSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &FSaved[i], nullptr);
}

} // namespace numora::fb
