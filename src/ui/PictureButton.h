#pragma once

#include "ui/Clickable.h"
#include "ui/OverlayArtwork.h"

namespace numora {

// A click area that shows its own button picture.
class PictureButton : public ClickArea {
    Q_OBJECT
public:
    PictureButton(const Artwork& picture, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Artwork FPicture;
};

} // namespace numora
