/*
 * Extends the Qt font dialog with a colour list whose items carry Windows colour values as their
 * data. The constructor fills the list from a fixed table, setColor selects or appends an entry,
 * and color reads the value back from the current item, so the list itself is the store.
 */
#include "settings/FontDialog.h"

#include "platform/text/WinColor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>

namespace numora {

namespace {

// The sixteen colours of the Windows font dialog, in its order.
const struct {
    // Red is in the low byte, so 0x000080 is a dark red with red 128, not a dark blue.
    qint32 winColor;
    const char16_t* name;
} kColors[] = {
    {0x000000, u"검정"}, {0x000080, u"적갈색"}, {0x008000, u"녹색"},   {0x008080, u"황록색"},
    {0x800000, u"남색"}, {0x800080, u"자주"},   {0x808000, u"청록"},   {0x808080, u"회색"},
    {0xC0C0C0, u"은색"}, {0x0000FF, u"빨강"},   {0x00FF00, u"라임"},   {0x00FFFF, u"노랑"},
    {0xFF0000, u"파랑"}, {0xFF00FF, u"자홍"},   {0xFFFF00, u"바다색"}, {0xFFFFFF, u"흰색"},
};

QIcon swatch(qint32 winColor) {
    QPixmap picture(24, 14);
    picture.fill(ColorFromWin(winColor));
    QPainter p(&picture);
    p.setPen(Qt::gray);
    // drawRect with a one pixel pen covers one pixel more than the given width and height, so the
    // rectangle is shrunk to keep the right and bottom edges inside the picture.
    p.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return QIcon(picture);
}

// The box that holds the dialog's strike-out and underline check boxes.
QGroupBox* effectsBox(const QFontDialog& dialog) {
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        if (box->findChild<QCheckBox*>())
            return box;
    return nullptr;
}

} // namespace

FontDialog::FontDialog(QWidget* parent) : QFontDialog(parent) {
    setOption(QFontDialog::DontUseNativeDialog);
    setWindowTitle(QStringLiteral("글꼴"));

    FColors = new QComboBox(this);
    FColors->setObjectName(QStringLiteral("cbFontColor"));
    for (const auto& entry : kColors)
        FColors->addItem(swatch(entry.winColor), QString::fromUtf16(entry.name), entry.winColor);
    auto* caption = new QLabel(QStringLiteral("색:"), this);
    caption->setBuddy(FColors);

    QGroupBox* box = effectsBox(*this);
    // Without such a box, or if it has no layout, the caption and list go into the dialog's own
    // layout.
    QLayout* target = box && box->layout() ? box->layout() : layout();
    target->addWidget(caption);
    target->addWidget(FColors);
}

void FontDialog::setColor(qint32 winColor) {
    int index = FColors->findData(winColor);
    if (index < 0) {
        FColors->addItem(swatch(winColor), QStringLiteral("사용자 지정"), winColor);
        index = FColors->count() - 1;
    }
    FColors->setCurrentIndex(index);
}

qint32 FontDialog::color() const {
    return FColors->currentData().toInt();
}

} // namespace numora
