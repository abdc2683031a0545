/*
 * Draws the fixed parts of the settings dialogs: the picker's panel contents over a veiled screen,
 * and the whole background of the option editor. The two public functions wrap a painting routine
 * in an Artwork, and both routines share the button and font helpers. Positions come from the
 * caller's structure, so that the drawing lines up with the real controls laid over it.
 */
#include "settings/SettingsArtwork.h"

#include "ui/OverlayArtwork.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace numora {

namespace {

const QColor kInk(40, 40, 40);
const QColor kFrame(160, 160, 160);
const QColor kField(248, 248, 248);
const QColor kAction(41, 121, 214);

QFont uiFont(int pixelSize, bool bold) {
    QFont font(QStringLiteral("맑은 고딕"));
    // Pixels, not points, keep the text in proportion to the pixel rectangles whatever the
    // screen's DPI.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A dark square with a white cross, as on the other dialogs of the board.
void paintCloseButton(QPainter& p, const QRect& area) {
    p.fillRect(area, QColor(50, 50, 50));
    // Three tenths of the width on each side: 61 gives an inset of 18 and a cross 25 pixels wide.
    const int inset = area.width() * 3 / 10;
    const QRect cross = area.adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(cross.topLeft(), cross.bottomRight());
    p.drawLine(cross.topRight(), cross.bottomLeft());
}

void paintActionButton(QPainter& p, const QRect& area, const QString& text) {
    QPainterPath body;
    body.addRoundedRect(QRectF(area), 8, 8);
    p.fillPath(body, kAction);
    p.setFont(uiFont(24, true));
    p.setPen(Qt::white);
    p.drawText(area, Qt::AlignCenter, text);
}

void paintPicker(QPainter& p, const PickerArtwork& art) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRect heading(art.panel.left() + 24, art.close.top(),
                        art.close.left() - art.panel.left() - 32, art.close.height());
    p.setFont(uiFont(24, true));
    p.setPen(kInk);
    p.drawText(heading, Qt::AlignLeft | Qt::AlignVCenter, art.title);
    paintCloseButton(p, art.close);

    // The field's caption sits on the same light strip as the control beside it.
    const QRect strip(art.panel.left() + 40, art.field.top(),
                      art.field.right() - art.panel.left() - 39, art.field.height());
    // QRect::right() is left + width - 1, so the 39 makes the strip end on the field's last
    // column: panel left 310 and field right 631 give left 350 and width 282.
    p.fillRect(strip, kField);
    p.setFont(uiFont(19, true));
    p.setPen(QColor(70, 70, 70));
    p.drawText(
        QRect(strip.left() + 12, strip.top(), art.field.left() - strip.left() - 12, strip.height()),
        Qt::AlignLeft | Qt::AlignVCenter, art.fieldCaption);

    paintActionButton(p, art.action, art.actionText);
}

void paintEditor(QPainter& p, const EditorArtwork& art) {
    p.fillRect(QRect(QPoint(), art.size), QColor(236, 239, 243));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const int headingBottom = art.headingHeight;
    p.fillRect(QRect(0, 0, art.size.width(), headingBottom), Qt::white);
    p.fillRect(QRect(0, headingBottom, art.size.width(), 2), kAction);
    p.setFont(uiFont(26, true));
    p.setPen(kInk);
    p.drawText(QRect(30, 0, art.close.left() - 40, headingBottom), Qt::AlignLeft | Qt::AlignVCenter,
               art.title);
    paintCloseButton(p, art.close);

    for (const QRect& row : art.rows) {
        QPainterPath card;
        // Half a pixel inwards puts the one pixel outline on pixel centres, where antialiasing
        // does not smear it over two.
        card.addRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(card, kField);
        p.setPen(QPen(QColor(213, 217, 223), 1));
        p.drawPath(card);
    }

    p.setFont(uiFont(16, false));
    p.setPen(QColor(110, 114, 120));
    // Only the top left corner and the width of the notes area count; its height does not limit
    // the number of lines.
    QRect line(art.notes.topLeft(), QSize(art.notes.width(), 28));
    for (const QString& text : art.noteLines) {
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        line.translate(0, 30);
    }

    paintActionButton(p, art.save, art.saveText);
}

} // namespace

Artwork PaintPickerBackdrop(const PickerArtwork& art) {
    return PaintVeilBackdrop(art.screen, art.panel, kFrame).over([art](QPainter& p) {
        paintPicker(p, art);
    });
}

Artwork PaintEditorBackdrop(const EditorArtwork& art) {
    // The structure is captured by copy, so the painter does not depend on the caller's variable
    // still existing.
    return Artwork(art.size, [art](QPainter& p) { paintEditor(p, art); });
}

} // namespace numora
