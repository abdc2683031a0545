#pragma once

#include "platform/firebird/Firebird.h"
#include "support/FirebirdServer.h"

#include <QDate>
#include <QSize>

// The benchmark's third stage: the real board program, and the cost of its
// metrics file.
namespace numora::bench {

// Times the board's health writing its metrics file.
void timeMetricsWrites();

// Runs the board program for `seconds` on a private X server of the screen's
// size while an order becomes ready every 20 s, and prints its CPU time and
// memory. announced counts the orders made ready so far, over all runs. With
// metrics, the board writes its metrics file into the program folder.
void runBoard(const test::FirebirdServer& server, fb::Database& database, const QDate& today,
              int orders, int seconds, const QSize& screen, bool metrics, int& announced);

} // namespace numora::bench
