#pragma once

#include "platform/modal/EndRequest.h"
#include "ui/Clickable.h"
#include "ui/OverlayForm.h"

class QColorDialog;

namespace numora {

// A clickable panel painted in a Windows colour value. It keeps the value
// itself, so that a colour handed in comes back unchanged when it is not
// touched (also one that names a system colour).
class ColorPanel : public ClickArea {
    Q_OBJECT
public:
    explicit ColorPanel(QWidget* parent);

    qint32 color() const { return FColor; }
    void setColor(qint32 color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint32 FColor = 0;
};

// The colour picker laid over the board: the caller sets FColor, shows it
// modally, and on result 1 takes the chosen colour from FColor. Result 2
// leaves FColor as the caller set it.
class TfmFontColor : public OverlayForm {
    Q_OBJECT
public:
    TfmFontColor();

    void pnlColorClick();
    void imgSaveClick();
    void imgCloseClick() { done(ModalCancel); }

    qint32 FColor = 0;

    ColorPanel* pnlColor = nullptr;
    ClickArea* imgSave = nullptr;
    ClickArea* imgClose = nullptr;
    QColorDialog* ColorDialog1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
};

// The colour picker while the option editor shows it; null otherwise.
extern TfmFontColor* fmFontColor;

} // namespace numora
