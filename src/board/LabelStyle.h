#pragma once

#include <QString>

class QFont;
class QLabel;

namespace numora {

// A setting that must be a whole decimal integer. Throws std::runtime_error
// ("'abc' is not a valid integer value") for anything else.
int StrToInt(const QString& text);

// Font sizes are kept in points as on the 96-dpi screens the board was laid
// out for; labels get the matching pixel height so that the layout does not
// depend on the dpi of the X server. A negative size counts as its magnitude,
// and sizes beyond MaxFontPoints (a number larger than the screen) are taken
// as MaxFontPoints: a setting may hold any integer.
constexpr int MaxFontPoints = 1000;
int PointsToPixels(int points);
void SetFontPoints(QLabel& label, int points);
int FontPoints(const QLabel& label);
void SetFontName(QLabel& label, const QString& family);

// Four flags for bold, italic, underline and strike-out, "1" for on. A flag
// only adds its style to the label's font; nothing is ever removed.
void ApplyStyleFlags(QLabel& label, const QString& flags);
void AddStyleFlags(QFont& font, const QString& flags);
// The flags of a font's four styles, "1" or "0" each ("1000" = bold only).
QString StyleFlags(const QFont& font);

// Font colour as a Windows colour value (0x00BBGGRR).
void SetFontColor(QLabel& label, qint32 winColor);
qint32 FontColor(const QLabel& label);

} // namespace numora
