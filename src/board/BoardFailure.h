#pragma once

#include "data/Health.h"

#include <QString>

#include <exception>

namespace numora {

// Shows an operation's failure in the message box (logged, button mode 1):
// its fixed text, and the failure's own message trimmed as detail.
void ReportFailure(const QString& text, const std::exception& failure);

// A failure's own message: the database's text for a database error, else
// what the exception says.
QString FailureMessage(const std::exception& failure);

// How the health counts a failure of the given operation: a call cut at its
// deadline and a lost connection as such, anything else as the operation.
FailureKind FailureKindOf(const std::exception& failure, FailureKind operation);

} // namespace numora
