#pragma once

#include "ui/OverlayArtwork.h"

#include <QDialog>
#include <QPixmap>
#include <QPointer>

namespace numora {

// Base of the boxes laid over the board (message box, editors, pickers). The
// form paints nothing of its own but its backdrop picture, whose veil darkens
// the board around an opaque panel.
//
// While the board's main window is shown, the form is a child widget lying
// over it: the board stays live and visible beneath the veil on any X server,
// with or without a compositor (a translucent top-level window is painted
// black without one). Child widgets know no modality, so while the form is
// shown it holds back all input to the rest of the main window and keeps the
// keyboard focus inside itself.
//
// Without a shown main window (during start-up) it is a frameless top-level
// window centred on the screen, modal in the usual way, whose background is a
// picture of the screen beneath it taken when it is shown.
class OverlayForm : public QDialog {
    Q_OBJECT
public:
    OverlayForm();
    ~OverlayForm() override;

    // True when the form lies over the shown main window as its child.
    bool overBoard() const { return !isWindow(); }

protected:
    // The form takes the size of its backdrop and is centred over the main
    // window, or over the screen while there is none.
    void setBackdrop(const Artwork& picture);

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();
    void grabScreenBeneath();
    bool isInnermost() const;
    bool isBoardWidget(QObject* object) const;
    bool holdsBack(QObject* watched, const QEvent* event) const;
    void takeFocus();

    Artwork FBackdrop;
    QPixmap FScreenBeneath;
    QPoint FScreenBeneathAt;
    QPointer<QWidget> FFocusBefore;
};

} // namespace numora
