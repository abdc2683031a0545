/*
 * Builds pictures as closures of painter calls: the backdrop and the captioned button are each
 * returned as an Artwork holding a size and a function, and nothing is drawn until draw() runs
 * that function. The closures capture their arguments by value, so a picture can outlive the call
 * that made it. over() stacks a further painting on a copy of a picture and leaves the original as
 * it was.
 */
#include "ui/OverlayArtwork.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace numora {

namespace {

void paintSignButton(QPainter& p, const QString& upper, const QString& lower, ButtonSign sign) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QPainterPath body;
    // Inset by 1.5 so that the outline stays inside the 116 by 72 picture: the pen reaches 0.75
    // beyond the path, on the right to 1.5 + 113 + 0.75 = 115.25.
    body.addRoundedRect(QRectF(1.5, 1.5, 113, 69), 12, 12);
    QLinearGradient shade(0, 0, 0, 72);
    shade.setColorAt(0, QColor(253, 253, 253));
    shade.setColorAt(1, QColor(226, 229, 234));
    p.fillPath(body, shade);
    p.setPen(QPen(QColor(186, 190, 198), 1.5));
    p.drawPath(body);

    const QRectF circle(10, 20, 32, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(sign == ButtonSign::Check ? QColor(38, 120, 220) : QColor(150, 154, 160));
    p.drawEllipse(circle);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (sign == ButtonSign::Check) {
        const QPointF tick[] = {{18, 36.5}, {23.5, 42}, {34, 30}};
        p.drawPolyline(tick, 3);
    } else {
        p.drawLine(QPointF(19.5, 29.5), QPointF(32.5, 42.5));
        p.drawLine(QPointF(32.5, 29.5), QPointF(19.5, 42.5));
    }

    QFont upperFont(QStringLiteral("맑은 고딕"));
    upperFont.setPixelSize(20);
    upperFont.setBold(true);
    p.setFont(upperFont);
    p.setPen(QColor(45, 45, 50));
    p.drawText(QRectF(46, 12, 64, 26), Qt::AlignCenter, upper);
    QFont lowerFont(QStringLiteral("Arial"));
    lowerFont.setPixelSize(13);
    p.setFont(lowerFont);
    p.setPen(QColor(110, 114, 120));
    p.drawText(QRectF(46, 38, 64, 20), Qt::AlignCenter, lower);
}

} // namespace

void Artwork::draw(QPainter& painter) const {
    // A default-constructed Artwork has no painting, and calling an empty std::function would
    // throw.
    if (!FPaint)
        return;
    painter.save();
    FPaint(painter);
    painter.restore();
}

Artwork Artwork::over(Painting more) const {
    return Artwork(FSize, [below = *this, more = std::move(more)](QPainter& p) {
        // draw() restores the painter afterwards, so the added painting does not inherit pens,
        // brushes or fonts from the picture below.
        below.draw(p);
        more(p);
    });
}

Artwork PaintVeilBackdrop(const QSize& size, const QRect& panel, const QColor& border,
                          int borderWidth) {
    return Artwork(size, [size, panel, border, borderWidth](QPainter& p) {
        p.fillRect(QRect(QPoint(), size), QColor(0, 0, 0, kVeilAlpha));
        // Opaque: the panel hides the veil and whatever lies beneath.
        p.fillRect(panel, border);
        // The frame is what this fill leaves of the previous one: with a border of 2, a panel 100
        // wide gets 96 of white.
        p.fillRect(panel.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth), Qt::white);
    });
}

Artwork PaintSignButton(const QString& upper, const QString& lower, ButtonSign sign) {
    return Artwork(QSize(116, 72),
                   [upper, lower, sign](QPainter& p) { paintSignButton(p, upper, lower, sign); });
}

} // namespace numora
