#pragma once

#include "platform/firebird/Firebird.h"

#include <QDate>
#include <QStringList>

// The benchmark's first stage: a POS database with a year of history.
namespace numora::bench {

// The kitchen stations of the generated orders.
extern const QStringList kStations;

// Orders of the last day still in preparation at the start: the board's
// runs finish one every 20 s, three in each minute's run.
constexpr int kPreparing = 20;

// Fills the POS database with `days` business days of `orders` orders each,
// today being the last.
void fill(fb::Database& database, const QDate& today, int days, int orders);

} // namespace numora::bench
