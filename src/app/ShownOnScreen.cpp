/*
 * Shows a window and runs a nested event loop until an event filter sees it exposed or a timer
 * runs out, then paints it.
 */
#include "app/ShownOnScreen.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace numora {

namespace {

// Ends a wait when the window it watches is exposed.
class ExposeWatch : public QObject {
public:
    ExposeWatch(QWindow& window, QEventLoop& wait) : FWindow(window), FWait(wait) {
        FWindow.installEventFilter(this);
    }
    ~ExposeWatch() override { FWindow.removeEventFilter(this); }
    ExposeWatch(const ExposeWatch&) = delete;
    ExposeWatch& operator=(const ExposeWatch&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &FWindow && event->type() == QEvent::Expose && FWindow.isExposed())
            // After the window has handled it: the widget is mapped by then.
            QTimer::singleShot(0, &FWait, &QEventLoop::quit);
        return false;
    }

private:
    QWindow& FWindow;
    QEventLoop& FWait;
};

} // namespace

bool ShowOnScreen(QWidget& window, int timeoutMs) {
    window.show();
    QWindow* const handle = window.windowHandle();
    if (!handle)
        return false;
    // A window already exposed may send no further expose event, so it is not waited for.
    if (!handle->isExposed()) {
        QEventLoop wait;
        // Declared after the loop, so the filter is removed before the loop it refers to is gone.
        const ExposeWatch watch(*handle, wait);
        QTimer::singleShot(timeoutMs, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop ends the same way for exposure and timeout; only the window's state tells them
    // apart.
    if (!handle->isExposed())
        return false;
    window.repaint();
    return true;
}

} // namespace numora
