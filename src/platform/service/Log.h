#pragma once

#include <QLoggingCategory>

namespace numora {

// The program's diagnostics by subject. Warnings and information always
// show; debug output is off until asked for, one subject at a time:
// QT_LOGGING_RULES="numora.db.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcDb)       // numora.db: the POS server
Q_DECLARE_LOGGING_CATEGORY(lcBoard)    // numora.board: the refresh and the call
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // numora.update: check, download, unpacking
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // numora.settings: ini files, installation settings
Q_DECLARE_LOGGING_CATEGORY(lcScreen)   // numora.screen: size, scale factor, layout
Q_DECLARE_LOGGING_CATEGORY(lcHealth)   // numora.health: the metrics file
Q_DECLARE_LOGGING_CATEGORY(lcStartup)  // numora.startup: the time of each start-up step

// Under the service manager standard error goes to the journal, which files
// a line by the "<N>" syslog priority in front of it: from here on every
// message is written that way, with its category, so that `journalctl -p`
// and the journal's colours see warnings as warnings. Elsewhere Qt's own
// output stays.
void InstallJournalLogging();

} // namespace numora
