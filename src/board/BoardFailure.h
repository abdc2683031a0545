#pragma once

#include "data/Health.h"

#include <QString>

#include <exception>
#include <functional>

namespace numora {

// Tries the POS server in the background while a box about reaching it is
// up, and says when it answers again.
class ServerRetry {
public:
    virtual ~ServerRetry() = default;
    // From now on until stopRetrying, answered is called (on the
    // user-interface thread) once the server answers.
    virtual void startRetrying(std::function<void()> answered) = 0;
    virtual void stopRetrying() = 0;
};

// The retry of the running board (null: none).
void SetServerRetry(ServerRetry* retry);

// Shows an operation's failure in the message box (logged, button mode 1):
// its fixed text, and the failure's own message trimmed as detail. When the
// failure is one of reaching the POS server, the box closes as its time-out
// would once the server answers again, so that what follows the box (the
// end of the program for a lost connection, the next refresh) comes without
// waiting out the time-out.
void ReportFailure(const QString& text, const std::exception& failure);

// A failure's own message: the database's text for a database error, else
// what the exception says.
QString FailureMessage(const std::exception& failure);

// How the health counts a failure of the given operation: a call cut at its
// deadline and a lost connection as such, anything else as the operation.
FailureKind FailureKindOf(const std::exception& failure, FailureKind operation);

} // namespace numora
