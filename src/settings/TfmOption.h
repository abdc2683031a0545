#pragma once

#include "platform/modal/EndRequest.h"
#include "settings/OptionRows.h"
#include "ui/OverlayForm.h"

#include <QPointer>

#include <array>
#include <functional>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace numora {

class ClickArea;

// The board option editor of this PC: one check box per option of the
// catalogue, a spin edit for the blink time and a set button for the station
// and the two colours. Loads this PC's option rows when it is created; the
// save rewrites the changed rows in one transaction and closes with result 1.
// The close button gives result 2 and writes nothing.
class TfmOption : public OverlayForm {
    Q_OBJECT
public:
    // The option rows are keyed by the computer name's first 50 characters.
    explicit TfmOption(const QString& computerName);
    ~TfmOption() override;

    void btnCloseClick() { done(ModalCancel); }
    void btnSaveClick();
    void ChkOptionBoxClick(QCheckBox* Sender);
    void SpinEditChange(QSpinBox* Sender);
    void SelectKDS();
    void SelectColor(QPushButton* Sender);

    const TDIDOp& option(int position) const { return FOptions.at(position); }
    // Null where the load failed before the control was built.
    QCheckBox* checkBox(int position) const { return FCheckBoxes.at(position); }
    QSpinBox* spinEdit(int position) const { return FSpinEdits.at(position); }
    QPushButton* setButton(int position) const;
    const QString& pcKey() const { return FPcKey; }

    ClickArea* imgSave = nullptr;
    ClickArea* imgClose = nullptr;

    // Sees every statement of a save just before it runs.
    std::function<void(const QString&)> StatementSent;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void InitOptionList();
    void LoadOptions();
    void CreateSetButtons();
    QCheckBox* createCheckBox(int position);
    QSpinBox* createSpinEdit(int position);

    bool FLoading = true;
    QString FPcKey;
    OptionList FOptions;
    std::array<QCheckBox*, OptionCount> FCheckBoxes{};
    std::array<QSpinBox*, OptionCount> FSpinEdits{};
    // Darkens the board around the editor while it lies over the board.
    QPointer<QWidget> FVeil;
};

// The option editor while it is open; null otherwise.
extern TfmOption* fmOption;

} // namespace numora
