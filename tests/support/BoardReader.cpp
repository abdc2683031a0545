#include "support/BoardReader.h"

#include "support/XSession.h"

#include <QColor>

#include <QFont>
#include <QPainter>
#include <QtMath>

namespace numora::test {

namespace {

// A caption drawn as the board draws it, at the board's scale: centred in its
// label, bold "Arial", white on black; only the part of the screen that
// ScaledBoard::visible names.
QImage rendered(const QString& caption, const Cell& cell, const ScaledBoard& board) {
    const QRect area = board.visible(cell);
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.translate(board.exact(cell.rect.topLeft()) - QPointF(area.topLeft()));
    painter.scale(board.factor, board.factor);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(cell.pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(), cell.rect.size()), Qt::AlignCenter, caption);
    painter.end();
    return image;
}

// Share of agreeing ink: the pixels bright in both over those bright in either.
// Both are Format_RGB32 (read line by line: the soak reads every second).
double inkOverlap(const QImage& a, const QImage& b) {
    int both = 0;
    int either = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const bool inkA = qGray(lineA[x]) > 128;
            const bool inkB = qGray(lineB[x]) > 128;
            both += inkA && inkB;
            either += inkA || inkB;
        }
    }
    return either == 0 ? 1.0 : double(both) / either;
}

} // namespace

Cell ReadyCell(bool full, int n) {
    const int k = n - 1;
    if (full)
        return {QRect((k % 2) * 734, 100 + (k / 2) * 300, 734, 300), 293, 0};
    return {QRect((k % 2) * 391, 45 + (k / 2) * 226, 391, 226), 173, 0};
}

Cell PreparingCell(bool full, int n) {
    // The right column's dividing line shows through the first column.
    if (full)
        return {QRect(1469, 100 + (n - 1) * 166, 450, 166), 147, 2};
    return {QRect(783, 45 + (n - 1) * 122, 240, 122), 107, 2};
}

QRect ScaledBoard::inside(const QRect& r) const {
    const QPointF from = exact(r.topLeft());
    const QPointF to = exact(r.topLeft() + QPoint(r.width(), r.height()));
    return QRect(QPoint(qCeil(from.x()), qCeil(from.y())),
                 QPoint(qFloor(to.x()) - 1, qFloor(to.y()) - 1));
}

QRect ScaledBoard::visible(const Cell& cell) const {
    return inside(cell.rect.adjusted(cell.coveredLeft + 1, 0, 0, 0));
}

// The same caption drawn the same way agrees in nearly every pixel; a number
// with one other digit stays far below.
QString ReadCell(const QImage& shot, const ScaledBoard& board, const Cell& cell,
                 const QStringList& candidates) {
    const QImage seen = shot.copy(board.visible(cell)).convertToFormat(QImage::Format_RGB32);
    QString best;
    double bestScore = 0.9;
    for (const QString& candidate : candidates) {
        const double score = inkOverlap(seen, rendered(candidate, cell, board));
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

QStringList ReadBoard(const QImage& shot, const ScaledBoard& board, bool full,
                      const QStringList& candidates) {
    QStringList texts;
    for (int n = 1; n <= 6; ++n)
        texts << ReadCell(shot, board, ReadyCell(full, n), candidates);
    for (int n = 1; n <= 5; ++n)
        texts << ReadCell(shot, board, PreparingCell(full, n), candidates);
    return texts;
}

bool CentredPanel(const QImage& shot, const ScaledBoard& board, const QRect& panel,
                  const QRect& layout) {
    const QRect inner = panel.adjusted(4, 4, -4, -4);
    const auto darkStrip = [&](int left) {
        return ShareOf(shot, board.inside(QRect(left, inner.top(), 4, inner.height())), Qt::white,
                       60) == 0.0;
    };
    return ShareOf(shot, board.inside(inner), Qt::white, 20) > 0.5 &&
           (panel.left() < 8 || darkStrip(panel.left() - 8)) &&
           (panel.right() > layout.width() - 9 || darkStrip(panel.right() + 5));
}

} // namespace numora::test
