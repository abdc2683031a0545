#pragma once

#include <QString>
#include <QTime>

#include <optional>

namespace numora {

// The hours in which the shop is open and the screen is on, from the
// installation setting NUMORA_SCREEN_HOURS ("06:30-23:00"). A range whose end
// comes before its start runs over midnight ("22:00-06:00"); "24:00" is
// accepted as an end.
struct ScreenHours {
    QTime start;
    QTime end; // an invalid end stands for 24:00
    // Whether the moment lies in the hours: the start counts, the end does not.
    bool contains(const QTime& moment) const;
};

// nullopt when the text is no such range: two times H:MM or HH:MM joined by
// "-", blanks allowed around them, the start not equal to the end.
std::optional<ScreenHours> ParseScreenHours(const QString& text);

} // namespace numora
