/*
 * A filter installed on the application restarts one timer at each input event, and elapsedMs
 * reads that timer. A later watch call reuses the filter and only restarts the time.
 */
#include "platform/modal/InputIdle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <limits>

namespace numora {

namespace {

class InputFilter : public QObject {
public:
    QElapsedTimer FLastInput;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->isInputEvent())
            FLastInput.restart();
        return QObject::eventFilter(watched, event);
    }
};

InputFilter* gFilter = nullptr;

} // namespace

void InputIdle::watch() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!gFilter) {
        // Owned by the application, so that it goes with it (tests make more than one).
        gFilter = new InputFilter;
        gFilter->setParent(app);
        app->installEventFilter(gFilter);
        // When the application deletes the filter the pointer is cleared, so elapsedMs reports the
        // maximum and the next watch builds a new filter.
        QObject::connect(gFilter, &QObject::destroyed, [] { gFilter = nullptr; });
    }
    gFilter->FLastInput.start();
}

qint64 InputIdle::elapsedMs() {
    if (!gFilter || !gFilter->FLastInput.isValid())
        return std::numeric_limits<qint64>::max();
    return gFilter->FLastInput.elapsed();
}

} // namespace numora
