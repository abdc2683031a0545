/*
 * Prints the figures, ends the process on failure and reduces series of times to single values.
 */
#include "Report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace numora::bench {

void say(const char* format, ...) {
    va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
    std::printf("\n");
    std::fflush(stdout);
}

void giveUp(const QString& why) {
    std::fprintf(stderr, "bench_refresh: %s\n", why.toLocal8Bit().constData());
    // Exits without unwinding, so destructors of the callers' local objects do not run.
    std::exit(1);
}

void execute(fb::Database& database, const QStringList& statements) {
    try {
        fb::RunInOneTransaction(database, statements);
    } catch (const fb::FbError& error) {
        giveUp(error.message());
    }
}

// Sorts its own copy; needs at least one value.
double median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Rounds the position down, without interpolating: share 0.9 of 1000 values gives 899.1, so index
// 899.
double percentile(std::vector<qint64> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * (values.size() - 1))];
}

} // namespace numora::bench
