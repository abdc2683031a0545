/*
 * Builds and runs the message box over the darkened board. The constructor creates the label and
 * buttons, and FormCreate places them for the display setting. setMessage must come before the box
 * is shown, because FormShow reads the button mode and log text it stores. A click or Enter then
 * ends the box through done.
 */
#include "messages/TfmMsgBox.h"

#include "messages/ErrorLog.h"
#include "messages/MessageBox.h"
#include "platform/screen/ScreenScale.h"
#include "ui/OverlayArtwork.h"
#include "ui/PictureButton.h"
#include "ui/ScreenContext.h"

#include <QKeyEvent>
#include <QLabel>

namespace numora {

TfmMsgBox* fmMsgBox = nullptr;

TfmMsgBox::TfmMsgBox() {
    setObjectName(QStringLiteral("fmMsgBox"));
    setWindowTitle(QStringLiteral("메시지"));

    lbMsgBox = new QLabel(this);
    lbMsgBox->setObjectName(QStringLiteral("lbMsgBox"));
    lbMsgBox->resize(576, 197);
    lbMsgBox->setAlignment(Qt::AlignCenter);
    lbMsgBox->setWordWrap(true);
    // An ampersand in a failure message is text, not a shortcut mark.
    lbMsgBox->setTextFormat(Qt::PlainText);
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(27);
    lbMsgBox->setFont(font);
    // Transparent on the white panel, black, whatever style the board gives its labels.
    lbMsgBox->setStyleSheet(QStringLiteral("background: transparent; color: black;"));

    btnOK = new PictureButton(
        PaintSignButton(QStringLiteral("확인"), QStringLiteral("Apply"), ButtonSign::Check), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnClose = new PictureButton(
        PaintSignButton(QStringLiteral("취소"), QStringLiteral("Cancel"), ButtonSign::Cross), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnOK, &PictureButton::clicked, this, &TfmMsgBox::btnOKClick);
    connect(btnClose, &PictureButton::clicked, this, &TfmMsgBox::btnCloseClick);

    FormCreate();
}

void TfmMsgBox::FormCreate() {
    const QColor border(168, 41, 80);
    int x = 671;
    int y = 613;
    const bool full = ScreenContext::displaySetting() == FullLayout;
    setBackdrop(PaintVeilBackdrop(LayoutSize(ScreenContext::displaySetting()),
                                  full ? QRect(660, 380, 600, 320) : QRect(212, 224, 600, 320),
                                  border));
    // The smaller layout moves panel and contents together. Its label starts at 454 - 221 = 233, 9
    // pixels below the panel's top edge at 224.
    if (!full) {
        x = 223;
        y = 454;
    }
    // x and y are the label's left edge and the buttons' top edge; all three positions derive from
    // them.
    lbMsgBox->move(x, y - 221);
    btnOK->move(x + 173, y);
    btnClose->move(x + 309, y);
}

void TfmMsgBox::setMessage(const QString& Text, const QString& Detail, int ButtonMode,
                           bool WriteLog) {
    lbMsgBox->setText(Text);
    FButtonMode = ButtonMode;
    FWriteLog = WriteLog;
    FLogText = Text + QStringLiteral("\r\n") + Detail;
}

void TfmMsgBox::showEvent(QShowEvent* event) {
    OverlayForm::showEvent(event);
    // A spontaneous show comes from the window system, for example after the window was minimised.
    // Running FormShow again would write the same log entry twice.
    if (!event->spontaneous())
        FormShow();
}

void TfmMsgBox::FormShow() {
    // Positions are centred on the form's width. With 1024 pixels and buttons 116 wide, a lone OK
    // goes to 512 - 58 = 454; a pair goes to 376 and 532, 40 pixels apart.
    const int w = width();
    if (FButtonMode == ButtonOk) {
        btnOK->setVisible(true);
        btnClose->setVisible(false);
        btnOK->move(w / 2 - btnOK->width() / 2, btnOK->y());
    } else if (FButtonMode == ButtonOkClose) {
        btnOK->setVisible(true);
        btnClose->setVisible(true);
        btnOK->move(w / 2 - btnOK->width() - 20, btnOK->y());
        btnClose->move(w / 2 + 20, btnClose->y());
    }
    if (FWriteLog)
        WriteErrorLog(FLogText);
}

void TfmMsgBox::keyPressEvent(QKeyEvent* event) {
    // Every key stops here: the board beneath must not see it, and Escape does not close the box.
    event->accept();
    // Enter means OK in every button mode, also when the box asks a question.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        done(ModalOk);
}

} // namespace numora
