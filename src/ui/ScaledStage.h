#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace numora {

// Shows a window smaller than its layout, on a screen smaller than that
// layout: a full-screen graphics view draws the window at the factor,
// centred, with black around it. Text and lines are drawn at the screen's own
// pixels and mouse positions come back in layout coordinates; the dialogs
// laid over the window, its children, scale with it. Qt's own scaling cannot
// go below 1, so this takes over there.
class ScaledStage : public QGraphicsView {
    Q_OBJECT
public:
    // Takes the window in while the stage lives; the window stays the caller's.
    ScaledStage(QWidget& window, double factor);
    ~ScaledStage() override;

private:
    QGraphicsProxyWidget* FProxy = nullptr;
};

} // namespace numora
