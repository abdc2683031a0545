/*
 * Translates between stored settings (points, flag strings, Windows colour values) and the font
 * and palette of a label. The setters copy the label's font or palette, change their own property
 * and put the copy back, so size, family and style can be applied in any order. The getters give
 * the values back in the same stored form.
 */
#include "board/LabelStyle.h"

#include "platform/text/Text.h"
#include "platform/text/WinColor.h"

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace numora {

int StrToInt(const QString& text) {
    // Tests whether a number was parsed, not its value, so "0" is accepted.
    if (const std::optional<int> value = ParseDecimal(text))
        return *value;
    throw std::runtime_error(
        QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

int PointsToPixels(int points) {
    // Widened first: the magnitude of the smallest int does not fit an int.
    const long long magnitude = std::min(std::llabs(points), static_cast<long long>(MaxFontPoints));
    // 12 points give 16 pixels, and so do -12; only 0 points give 0 pixels.
    return static_cast<int>(std::lround(static_cast<double>(magnitude) * 96.0 / 72.0));
}

void SetFontPoints(QLabel& label, int points) {
    const int pixels = PointsToPixels(points);
    // A size of 0 keeps the label's font height, as the window library does.
    if (pixels <= 0)
        return;
    QFont font = label.font();
    font.setPixelSize(pixels);
    label.setFont(font);
}

int FontPoints(const QLabel& label) {
    const QFont font = label.font();
    // A font sized in points has pixel size -1 and already holds the answer.
    if (font.pixelSize() <= 0)
        return font.pointSize();
    // Rounding undoes PointsToPixels: 10 points became 13 pixels, and 9.75 rounds back to 10.
    return static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0));
}

void SetFontName(QLabel& label, const QString& family) {
    QFont font = label.font();
    font.setFamily(family);
    label.setFont(font);
}

void ApplyStyleFlags(QLabel& label, const QString& flags) {
    QFont font = label.font();
    AddStyleFlags(font, flags);
    label.setFont(font);
}

void AddStyleFlags(QFont& font, const QString& flags) {
    const auto on = [&flags](int position) {
        // A short string leaves the missing styles alone: "01" adds italic only.
        return flags.size() > position && flags.at(position) == u'1';
    };
    if (on(0))
        font.setBold(true);
    if (on(1))
        font.setItalic(true);
    if (on(2))
        font.setUnderline(true);
    if (on(3))
        font.setStrikeOut(true);
}

QString StyleFlags(const QFont& font) {
    QString flags;
    for (const bool on : {font.bold(), font.italic(), font.underline(), font.strikeOut()})
        flags += on ? u'1' : u'0';
    return flags;
}

void SetFontColor(QLabel& label, qint32 winColor) {
    QPalette palette = label.palette();
    // Without a colour group this sets the active, inactive and disabled colours alike.
    palette.setColor(QPalette::WindowText, ColorFromWin(winColor));
    label.setPalette(palette);
}

qint32 FontColor(const QLabel& label) {
    return WinFromColor(label.palette().color(QPalette::WindowText));
}

} // namespace numora
