/*
 * Lets the operator pick one colour as a Windows value. The value travels from FColor into the
 * panel when the form is shown, from the panel through the colour chooser and back on a click, and
 * into FColor again on save. FColor therefore has to be set before the form is shown, and closing
 * without saving drops what the panel holds.
 */
#include "settings/TfmFontColor.h"

#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"
#include "platform/text/WinColor.h"
#include "settings/SettingsArtwork.h"
#include "ui/ScreenContext.h"

#include <QColorDialog>
#include <QPainter>
#include <QShowEvent>

namespace numora {

TfmFontColor* fmFontColor = nullptr;

ColorPanel::ColorPanel(QWidget* parent) : ClickArea(parent) {}

void ColorPanel::setColor(qint32 color) {
    FColor = color;
    update();
}

void ColorPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromWin(FColor));
    // A thin frame keeps a white or light colour visible on the light strip.
    p.setPen(QColor(160, 160, 160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TfmFontColor::TfmFontColor() {
    setObjectName(QStringLiteral("fmFontColor"));
    setWindowTitle(QStringLiteral("글자색 설정"));

    pnlColor = new ColorPanel(this);
    pnlColor->setObjectName(QStringLiteral("pnlColor"));
    pnlColor->resize(123, 38);
    imgSave = new ClickArea(this);
    imgSave->setObjectName(QStringLiteral("imgSave"));
    imgSave->resize(162, 54);
    imgClose = new ClickArea(this);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->resize(61, 61);
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
    // The same chooser on every desktop, and one that a test can drive.
    ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

    connect(pnlColor, &ClickArea::clicked, this, &TfmFontColor::pnlColorClick);
    connect(imgSave, &ClickArea::clicked, this, &TfmFontColor::imgSaveClick);
    connect(imgClose, &ClickArea::clicked, this, &TfmFontColor::imgCloseClick);

    FormCreate();
}

void TfmFontColor::FormCreate() {
    const bool full = ScreenContext::displaySetting() == FullLayout;
    const QPoint first = full ? QPoint(957, 516) : QPoint(509, 360);
    pnlColor->move(first);
    // The buttons are placed relative to the panel: outside the full layout, 509, 360 puts save at
    // 432, 455 and close at 638, 261.
    imgSave->move(first + QPoint(-77, 95));
    imgClose->move(first + QPoint(129, -99));

    PickerArtwork art;
    art.screen = LayoutSize(ScreenContext::displaySetting());
    // Both corners belong to a QRect, so the panel is 404 by 276 pixels in either layout.
    art.panel = full ? QRect(QPoint(758, 402), QPoint(1161, 677))
                     : QRect(QPoint(310, 246), QPoint(713, 521));
    art.title = QStringLiteral("글자색 설정");
    art.field = pnlColor->geometry();
    art.fieldCaption = QStringLiteral("색상 선택");
    art.action = imgSave->geometry();
    art.actionText = QStringLiteral("저장");
    art.close = imgClose->geometry();
    // Comes last because the artwork uses the geometry that the controls have just been given.
    setBackdrop(PaintPickerBackdrop(art));
}

void TfmFontColor::showEvent(QShowEvent* event) {
    OverlayForm::showEvent(event);
    // Spontaneous shows come from the window system, such as after minimising; reloading then
    // would discard a colour not yet saved.
    if (!event->spontaneous())
        FormShow();
}

void TfmFontColor::FormShow() {
    pnlColor->setColor(FColor);
}

void TfmFontColor::pnlColorClick() {
    ColorDialog1->setCurrentColor(ColorFromWin(pnlColor->color()));
    // Accepting turns a named system colour into its plain value: 0xFF00000D shows as 0, 120, 215
    // and comes back as 0xD77800.
    if (EndRequest::runModal(*ColorDialog1, Unattended::Edits) == ModalOk)
        pnlColor->setColor(WinFromColor(ColorDialog1->selectedColor()));
}

void TfmFontColor::imgSaveClick() {
    FColor = pnlColor->color();
    done(ModalOk);
}

} // namespace numora
