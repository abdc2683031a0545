/*
 * Paints a picture at the origin of a click area whose size is fixed to it.
 */
#include "messages/PictureButton.h"

#include <QPainter>

namespace numora {

PictureButton::PictureButton(const QImage& picture, QWidget* parent)
    : ClickArea(parent), FPicture(picture) {
    setFixedSize(picture.size());
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, FPicture);
}

} // namespace numora
