#pragma once

#include <QDateTime>
#include <QString>

namespace numora {

// Appends one entry to the day's update log "UpdateErrLog/yyyymmdd_NUMORA.Log"
// in the program folder: section "yyyy-mm-dd hh:nn:ss.zzz", key "Log", value
// Message. Reports nothing; afterwards MainConfig names "Config.Ini" in the
// program folder again.
void WriteUpdateLog(const QString& Message);

// The clock of the update log and of the hand-over's back-off; nullptr
// restores the system clock. Lets tests write two entries within the same
// millisecond, and let hours pass.
using UpdateLogClock = QDateTime (*)();
void SetUpdateLogClock(UpdateLogClock clock);
QDateTime UpdateClockNow();

} // namespace numora
