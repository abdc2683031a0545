#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

namespace numora::test {

// Reads the board back from a screenshot: each number cell is compared with
// its caption drawn in the board's font at the same scale.

// A number label of the board in layout coordinates, its font height, and how
// many of its left columns something else covers.
struct Cell {
    QRect rect;
    int pixelSize;
    int coveredLeft;
};

// The ready cell n (1..6) and the preparing cell n (1..5) of a layout.
Cell ReadyCell(bool full, int n);
Cell PreparingCell(bool full, int n);

// Where the board's layout coordinates land on the screen: the board's
// window at origin, everything scaled by factor.
struct ScaledBoard {
    QPoint origin;
    double factor;

    QPointF exact(QPointF p) const { return QPointF(origin) + p * factor; }
    QPoint at(QPoint p) const { return exact(p).toPoint(); }
    // The screen pixels wholly inside a layout rectangle.
    QRect inside(const QRect& r) const;
    // The visible part of a cell on the screen.
    QRect visible(const Cell& cell) const;
};

// The captions that the six ready and five preparing cells of a screenshot
// show, each the closest of the candidates or empty when none matches closely.
QStringList ReadBoard(const QImage& shot, const ScaledBoard& board, bool full,
                      const QStringList& candidates);

// A box laid over the board is centred on it: its panel shows light, and the
// veiled board just left and right of it shows dark, equally far out.
bool CentredPanel(const QImage& shot, const ScaledBoard& board, const QRect& panel,
                  const QRect& layout);

} // namespace numora::test
