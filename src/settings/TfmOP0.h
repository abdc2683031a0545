#pragma once

#include "platform/modal/EndRequest.h"
#include "ui/OverlayForm.h"

class QComboBox;

namespace numora {

class ClickArea;

// The station picker laid over the board: the caller sets FCurrentKDS, shows
// it modally, and on result 1 takes the chosen station from the text of
// cbKDS ("전체 ALL" for every station). Result 2 chooses nothing.
class TfmOP0 : public OverlayForm {
    Q_OBJECT
public:
    TfmOP0();

    void imgConnectClick() { done(ModalOk); }
    void imgCloseClick() { done(ModalCancel); }

    QString FCurrentKDS;

    QComboBox* cbKDS = nullptr;
    ClickArea* imgConnect = nullptr;
    ClickArea* imgClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void loadStations();

    bool FFirstShow = true;
};

// The station picker while the option editor shows it; null otherwise.
extern TfmOP0* fmOP0;

} // namespace numora
