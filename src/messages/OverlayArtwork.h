#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace numora {

// How dark the board shows around the panel of a box laid over it.
inline constexpr int kVeilAlpha = 133;

// A screen-sized backdrop: black at kVeilAlpha everywhere except an opaque
// white panel framed by a border of borderWidth pixels (drawn inside panel).
// Callers draw the rest of their artwork onto the panel.
QImage PaintVeilBackdrop(const QSize& size, const QRect& panel, const QColor& border,
                         int borderWidth = 2);

enum class ButtonSign { Check, Cross };

// A light rounded button of 116 by 72 pixels: a round sign on the left (blue
// with a check mark, or grey with a cross) and two lines of caption.
QImage PaintSignButton(const QString& upper, const QString& lower, ButtonSign sign);

} // namespace numora
