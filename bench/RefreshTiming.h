#pragma once

#include "support/FirebirdServer.h"

#include <QString>

// The benchmark's second stage: one refresh of the board against the same
// statement sent by a bare client.
namespace numora::bench {

// Times the board's refresh for one station (or all) against the bare
// statement, alternating the two, and prints the medians and their ratio.
void timeRefresh(const test::FirebirdServer& server, const QString& station);

} // namespace numora::bench
