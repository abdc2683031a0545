#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace numora {

// Button modes of the box: OK alone (a notice or failure), or OK and close
// side by side (a question). Any other value shows both at their layout places.
enum BoxButtons : int { ButtonOk = 1, ButtonOkClose = 2 };

// The one modal box through which failures and the exit question reach the
// operator. Shows Text (Detail is never shown), appends Text CR LF Detail to
// the daily error log when WriteLog is set, and returns 1 for OK or Enter, 2
// for the close button or any other way of closing. Afterwards a text that
// names a failed network request to a host, or "LOCALHOST", files the end
// request. The box lies over the main window in the layout of the current
// display setting (full layout while there is no main window).
int ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog);

// The same; once the box is up, whileShown is called with a function that
// closes this box as its time-out would (a report as OK, a question as
// cancelled). It may be called later, on the user-interface thread, while
// the box is up; after the box is gone it does nothing.
int ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog,
                   const std::function<void(std::function<void()> close)>& whileShown);

// Shows or closes the please-wait overlay.
void ShowLoading(bool Visible);

} // namespace numora
