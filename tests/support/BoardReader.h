#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

namespace numora::test {

// Reads the board's numbers from a picture of the screen: each number cell is
// compared with the caption drawn in the board's font at the same scale. The
// process must have a QGuiApplication with the board's font substitutes.

// A number label of the board in layout coordinates, its font height, and how
// many of its left columns something else covers.
struct Cell {
    QRect rect;
    int pixelSize;
    int coveredLeft;
};

// Ready number n (1 the newest) and number in preparation n, of the full or
// the compact layout.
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

// The caption among the candidates that the cell of the picture shows, or
// empty when none matches closely.
QString ReadCell(const QImage& shot, const ScaledBoard& board, const Cell& cell,
                 const QStringList& candidates);

// The six ready numbers (newest first), then the five in preparation; empty
// texts for empty cells.
QStringList ReadBoard(const QImage& shot, const ScaledBoard& board, bool full,
                      const QStringList& candidates);

// A box laid over the board is centred on it: its panel shows light, and the
// veiled board just left and right of it shows dark, equally far out.
bool CentredPanel(const QImage& shot, const ScaledBoard& board, const QRect& panel,
                  const QRect& layout);

} // namespace numora::test
