#pragma once

#include "platform/Clickable.h"

#include <QImage>

namespace numora {

// A click area that shows its own button picture.
class PictureButton : public ClickArea {
    Q_OBJECT
public:
    PictureButton(const QImage& picture, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
};

} // namespace numora
