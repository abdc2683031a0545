#include "platform/firebird/Connection.h"

#include <algorithm>

namespace numora::fb {

Connection::Connection() : provider(master()->getDispatcher()) {}

Connection::~Connection() {
    if (!attachment)
        return;
    // A server that stopped answering must not hold the program's end.
    const CallWatchdog::Armed armed(watchdog, attachment.get(),
                                    std::min(callTimeout, kDetachTimeout));
    attachment.reset();
}

} // namespace numora::fb
