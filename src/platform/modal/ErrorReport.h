#pragma once

#include <QString>

namespace numora {

// The application's general error report: a plain error box with the text,
// in the middle of the screen, shown under the rule of every window (a stop
// signal closes it, and it closes by itself after the box time-out). For the
// failures that no step reports itself; the caller goes on afterwards,
// whatever the answer.
void ShowErrorReport(const QString& text);

} // namespace numora
