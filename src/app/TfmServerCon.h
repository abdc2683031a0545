#pragma once

#include "platform/modal/EndRequest.h"

#include <QDialog>

class QLineEdit;

namespace numora {

class ClickArea;

// Takes the POS server's address and accepts it only after a connection to
// the POS database with that address has succeeded (result 1, DM->dbSvr left
// connected). The cross, or any other way of closing, gives result 2.
class TfmServerCon : public QDialog {
    Q_OBJECT
public:
    explicit TfmServerCon(QWidget* parent = nullptr);

    void imgConnectClick();
    void imgCloseClick() { done(ModalCancel); }
    bool connecting() const { return FConnecting; }

    ClickArea* imgConnect = nullptr;
    ClickArea* imgClose = nullptr;
    QLineEdit* edServerIP = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FConnecting = false;
};

} // namespace numora
