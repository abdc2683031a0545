/*
 * Parses a daily range of hours and tests times against it, both in minutes since midnight. QTime
 * cannot hold 24:00, so the parser stores that end as an invalid QTime and contains() reads it
 * back as 1440.
 */
#include "platform/screen/ScreenHours.h"

#include <QRegularExpression>

namespace numora {

namespace {

// Minutes since midnight of "H:MM" or "HH:MM", 24:00 included; nullopt otherwise.
std::optional<int> minutesOf(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (minutes > 59 || hours > 24 || (hours == 24 && minutes != 0))
        return std::nullopt;
    return hours * 60 + minutes;
}

int minutesOf(const QTime& time) {
    return time.isValid() ? time.hour() * 60 + time.minute() : 24 * 60;
}

} // namespace

bool ScreenHours::contains(const QTime& moment) const {
    const int now = moment.hour() * 60 + moment.minute();
    const int from = minutesOf(start);
    const int to = minutesOf(end);
    // "00:00-24:00" gives 0 and 1440, which takes in the whole day.
    if (from < to)
        return now >= from && now < to;
    // Over midnight one half is enough: "22:00-06:00" gives 1320 and 360, so 23:30 (1410) passes
    // the first test, 05:59 (359) the second and 12:00 (720) neither.
    return now >= from || now < to;
}

std::optional<ScreenHours> ParseScreenHours(const QString& text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<int> from = minutesOf(parts[0]);
    const std::optional<int> to = minutesOf(parts[1]);
    // 24:00 ends a day and starts none; an empty range would switch the
    // screen off for good.
    if (!from || !to || *from == 24 * 60 || *from == *to)
        return std::nullopt;
    const auto timeOf = [](int minutes) {
        return minutes == 24 * 60 ? QTime() : QTime(minutes / 60, minutes % 60);
    };
    return ScreenHours{timeOf(*from), timeOf(*to)};
}

} // namespace numora
