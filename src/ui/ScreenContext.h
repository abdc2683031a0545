#pragma once

#include "platform/screen/ScreenScale.h"

class QWidget;

namespace numora {

// What the boxes and settings screens laid over the board need to know of it:
// the window they lie over (null during start-up) and the display setting
// (0 full layout 1920 x 1080, any other value compact 1024 x 768).
class ScreenContext {
public:
    static QWidget* mainWindow();
    static int displaySetting();
    static void set(QWidget* mainWindow, int displaySetting);
    static void setDisplaySetting(int displaySetting);
    static void clear();
};

} // namespace numora
