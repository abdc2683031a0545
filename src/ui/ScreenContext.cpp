/*
 * Keeps the main window and the display setting in file-wide variables shared by the static
 * methods; before set() and after clear() they stand at no window and full layout.
 */
#include "ui/ScreenContext.h"

#include <QPointer>
#include <QWidget>

namespace numora {

namespace {
// Turns null by itself when the window is destroyed, so mainWindow() does not return a dangling
// pointer.
QPointer<QWidget> gMainWindow;
int gDisplaySetting = FullLayout;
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
    set(nullptr, FullLayout);
}

} // namespace numora
