#pragma once

#include "platform/firebird/Firebird.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the benchmark's stages share: printing its figures, giving up at the
// first failure, and the figures of a series of times.
namespace numora::bench {

// Prints one line of figures at once (the runs take minutes).
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);
// The benchmark stops at the first failure.
[[noreturn]] void giveUp(const QString& why);
// Sends the statements in one transaction; a failure ends the benchmark.
void execute(fb::Database& database, const QStringList& statements);

double median(std::vector<qint64> values);
double percentile(std::vector<qint64> values, double share);

} // namespace numora::bench
