/*
 * Holds the main window and layout setting for the whole process; the QPointer turns null when the
 * window is destroyed, so mainWindow() does not return a dangling pointer.
 */
#include "app/ScreenContext.h"

#include <QPointer>
#include <QWidget>

namespace numora {

namespace {
QPointer<QWidget> gMainWindow;
int gDisplaySetting = 0;
} // namespace

QWidget* ScreenContext::mainWindow() {
    return gMainWindow;
}
int ScreenContext::displaySetting() {
    return gDisplaySetting;
}

void ScreenContext::set(QWidget* mainWindow, int displaySetting) {
    gMainWindow = mainWindow;
    gDisplaySetting = displaySetting;
}

void ScreenContext::setDisplaySetting(int displaySetting) {
    gDisplaySetting = displaySetting;
}

void ScreenContext::clear() {
    set(nullptr, 0);
}

} // namespace numora
