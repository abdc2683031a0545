#pragma once

#include "support/FirebirdServer.h"

#include <QString>

// The benchmark's figures of what the refresh costs the POS server, and of
// how long the user-interface thread ever stands still because of it.
namespace numora::bench {

// The Firebird server's CPU time per refresh (its utime + stime over
// `rounds` refreshes, one after another, on an otherwise idle server): the
// statement sent as new text each time, as the board did before it prepared
// it; the board's refresh as it is; and the execute-and-fetch of the bare
// statement prepared once, the least that this statement can cost.
void serverCpuPerRefresh(const test::FirebirdServer& server, const QString& station, int rounds);

// The longest lateness of a 10 ms heartbeat timer on the user-interface
// thread over `seconds` while the board refreshes once a second, with the
// server answering and with it stopped (SIGSTOP): the refresh as the board
// runs it, and the same statement run on the user-interface thread itself,
// as the board did before.
void guiStalls(test::FirebirdServer& server, int seconds);

} // namespace numora::bench
