#pragma once

#include "platform/firebird/Firebird.h"
#include "support/BoardRig.h"
#include "support/FirebirdServer.h"

#include <QString>

// The benchmark's second stage: one refresh of the board against the same
// statement sent by a bare client.
namespace numora::bench {

// The board's refresh on a connection of its own, started as the board
// starts: this PC's options and the business date read.
struct AttachedBoard {
    explicit AttachedBoard(const test::FirebirdServer& server);
    fb::Database database;
    test::BoardRig board{[this]() -> fb::Database& { return database; }, [] { return QString(); }};
};

// Times the board's refresh for one station (or all) against the bare
// statement, alternating the two, and prints the medians and their ratio.
void timeRefresh(const test::FirebirdServer& server, const QString& station);

} // namespace numora::bench
