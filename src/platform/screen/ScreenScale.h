#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace numora {

// The board's layouts are drawn for a screen of fixed size. On any other
// screen the whole program is shown scaled by one factor: the layout as large
// as it fits, centred, with black bars only where the aspect ratio differs.
// Qt does the scaling from 1 up (text and artwork are drawn at the device's
// size, mouse positions come back in layout coordinates); its factor must be
// set before the application object exists. Qt 6.4 paints nothing smaller
// than the layout's own pixels, so below 1 the board is drawn by a scaled
// stage instead (ui/ScaledStage) while Qt's own factor stays 1.

// Values of the display setting. Any value other than FullLayout, read from
// "Option.Ini", means the compact layout.
enum DisplaySetting : int { FullLayout = 0, CompactLayout = 1 };

// Size of the full and the compact layout.
QSize LayoutSize(int displaySetting);

// The installation setting NUMORA_SCALE: a number from kSmallestFactor to
// kLargestFactor forces the factor; nullopt when it is empty or no such number.
inline constexpr double kSmallestFactor = 0.25;
inline constexpr double kLargestFactor = 16.0;
std::optional<double> ParseScaleSetting(const QString& text);

// The factor for a layout on a screen (both in device pixels): the forced one
// when given, otherwise the largest at which the layout fits the screen.
double scaleFactor(const QSize& screen, const QSize& layout, std::optional<double> forced);

// Where the scaled layout lies on the screen, in device pixels: centred; it
// reaches over the edges when a forced factor makes it larger than the screen.
QRect LayoutOnScreen(const QSize& screen, const QSize& layout, double factor);

// Size in device pixels of the screen that the board is shown on (on X11 the
// primary monitor), read before the application object exists; nullopt when
// the program will not run on X11 or the X server cannot be reached.
std::optional<QSize> ScreenSizeBeforeStart();

// The part of a factor that Qt scales by (never below 1), and the part left
// to the scaled stage (never above 1); their product is the factor.
double QtPartOf(double factor);
double StagePartOf(double factor);

// Sets Qt's scale factor for this process from NUMORA_SCALE or, when that is
// unset, from the screen and the layout: the Qt part of the factor. Call
// before the application object exists. Returns the whole factor, nullopt
// when Qt is left to its own.
std::optional<double> ApplyScreenScale(const QSize& layout);

// Moves a top-level window to the exact centre of the screen, in layout
// coordinates. Call before showing it: without a window manager nobody else
// places it, and a dialog left to place itself guesses a frame it lacks.
void CentreOnScreen(QWidget& window);

} // namespace numora
