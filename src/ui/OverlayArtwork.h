#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace numora {

// A picture of a dialog (backdrop, button) in layout coordinates. It is drawn
// anew whenever it is shown, not kept as pixels, so that its lines and text
// come out as sharp as the screen's own pixels at any scale of the program.
class Artwork {
public:
    using Painting = std::function<void(QPainter&)>;

    Artwork() = default;
    Artwork(const QSize& size, Painting paint) : FSize(size), FPaint(std::move(paint)) {}

    QSize size() const { return FSize; }
    // Draws the picture with its top-left corner at the painter's origin;
    // the painter's state is left as it was.
    void draw(QPainter& painter) const;
    // The same picture with more drawn over it.
    Artwork over(Painting more) const;

private:
    QSize FSize;
    Painting FPaint;
};

// How dark the board shows around the panel of a box laid over it.
inline constexpr int kVeilAlpha = 133;

// A screen-sized backdrop: black at kVeilAlpha everywhere except an opaque
// white panel framed by a border of borderWidth pixels (drawn inside panel).
// Callers draw the rest of their artwork onto the panel.
Artwork PaintVeilBackdrop(const QSize& size, const QRect& panel, const QColor& border,
                          int borderWidth = 2);

enum class ButtonSign { Check, Cross };

// A light rounded button of 116 by 72 pixels: a round sign on the left (blue
// with a check mark, or grey with a cross) and two lines of caption.
Artwork PaintSignButton(const QString& upper, const QString& lower, ButtonSign sign);

} // namespace numora
