#pragma once

#include "platform/modal/EndRequest.h"
#include "ui/OverlayForm.h"

class QLabel;

namespace numora {

class PictureButton;

// The message box: a text on a white panel over the darkened board, with an
// OK button and a close button. Laid out for the display setting at creation.
class TfmMsgBox : public OverlayForm {
    Q_OBJECT
public:
    TfmMsgBox();

    // Text is shown; Text CR LF Detail is what the log keeps.
    void setMessage(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog);

    void btnOKClick() { done(ModalOk); }
    void btnCloseClick() { done(ModalCancel); }

    QLabel* lbMsgBox = nullptr;
    PictureButton* btnOK = nullptr;
    PictureButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    int FButtonMode = 0;
    bool FWriteLog = false;
    QString FLogText;
};

// The box while ShowMessageBox shows it; null between calls.
extern TfmMsgBox* fmMsgBox;

} // namespace numora
