#pragma once

#include "platform/modal/EndRequest.h"

#include <QDialog>

namespace numora {

class ClickArea;

// First-start choice of the layout: the blue box (small screen) gives
// result 1, the orange box (large screen) or any other way of closing 2.
class TfmDisplaySelect : public QDialog {
    Q_OBJECT
public:
    explicit TfmDisplaySelect(QWidget* parent = nullptr);

    ClickArea* Image2 = nullptr;
    ClickArea* Image3 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Image2Click() { done(ModalOk); }
    void Image3Click() { done(ModalCancel); }
};

} // namespace numora
