#pragma once

// A client failure as the FbError that the rest of the program sees: the
// client's own message, all lines, and its first error code.

#include "platform/firebird/Firebird.h"

#include <firebird/Interface.h>

namespace numora::fb {

// The host part of "host:alias", "host/port:alias" or "[v6]/port:alias";
// empty for a local database name.
QString HostOf(const QString& databaseName);

// The error of a status vector. A refused, failed or lost connection always
// carries the client's first line 'Unable to complete network request to
// host "H".', so that every caller recognises it the same way.
FbError ErrorOf(Firebird::IStatus* status, const QString& host);

// Runs one sequence of client calls; a client failure becomes an FbError.
template <typename F> auto Guarded(const QString& host, F&& calls) {
    try {
        return calls();
    } catch (const Firebird::FbException& e) {
        throw ErrorOf(e.getStatus(), host);
    }
}

} // namespace numora::fb
