#pragma once

#include "support/FirebirdServer.h"

#include <QStringList>

// The benchmark's start stage: from the program's exec to its first numbers
// on the screen, and the steps in between.
namespace numora::bench {

// Starts each program file `starts` times, taking turns, on one private X
// server of 1920 x 1080 with an update server that answers "no newer
// version", and prints for each program the median time from exec to the
// first ready number on the screen (read from the X server's frame buffer,
// which asks nothing of the server), and for each start-up step the program
// reports (debug output "numora.startup") the median time at which it ended.
void timeStarts(const test::FirebirdServer& server, int starts, const QStringList& programs);

} // namespace numora::bench
