#pragma once

#include "platform/firebird/CallWatchdog.h"
#include "platform/firebird/Client.h"
#include "platform/firebird/Status.h"

#include <iberror.h>

namespace numora::fb {

// The attachment with the provider that made it and the watchdog of its
// calls. The attachment is detached under the watchdog's deadline; a failed
// detach still releases it.
struct Connection {
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static constexpr std::chrono::milliseconds kDetachTimeout{2000};

    Owned<Firebird::IProvider> provider;
    Owned<Firebird::IAttachment> attachment;
    unsigned dialect = 3;
    QString host; // for the client's network message
    std::chrono::milliseconds callTimeout{10000};
    CallWatchdog watchdog;
};

// Runs one sequence of calls on an attachment under its deadline. A call cut
// by the watchdog is reported as the lost connection that it is now.
template <typename F> auto OnServer(Connection& c, F&& calls) {
    const CallWatchdog::Armed armed(c.watchdog, c.attachment.get(), c.callTimeout);
    try {
        return calls();
    } catch (const Firebird::FbException& e) {
        if (!armed.fired())
            throw ErrorOf(e.getStatus(), c.host);
        throw FbError(QStringLiteral("Unable to complete network request to host \"%1\".\n"
                                     "-The server did not answer within %2 seconds.")
                          .arg(c.host)
                          .arg(c.callTimeout.count() / 1000.0),
                      isc_network_error, true);
    }
}

} // namespace numora::fb
