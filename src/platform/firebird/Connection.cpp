#include "platform/firebird/Connection.h"

#include "platform/firebird/Client.h"

#include <algorithm>

namespace numora::fb {

Connection::Connection() : provider(master()->getDispatcher()) {}

Connection::~Connection() {
    if (attachment) {
        Firebird::CheckStatusWrapper status(master()->getStatus());
        {
            // A server that stopped answering must not hold the program's end.
            const CallWatchdog::Armed armed(watchdog, attachment,
                                            std::min(callTimeout, kDetachTimeout));
            attachment->detach(&status);
        }
        if (status.getState() & Firebird::IStatus::STATE_ERRORS)
            attachment->release();
        status.dispose();
    }
    provider->release();
}

} // namespace numora::fb
