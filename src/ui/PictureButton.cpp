/*
 * Gives a click area the fixed size of its picture and draws that picture anew at every paint
 * event.
 */
#include "ui/PictureButton.h"

#include <QPainter>

namespace numora {

PictureButton::PictureButton(const Artwork& picture, QWidget* parent)
    : ClickArea(parent), FPicture(picture) {
    setFixedSize(picture.size());
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    FPicture.draw(p);
}

} // namespace numora
