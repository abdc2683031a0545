#pragma once

class QWidget;

namespace numora {

// On X11 a window is drawn only once the X server has exposed it, some time
// after it was mapped; whatever is painted before that is dropped, and
// without a window manager nothing else asks for it again. Shows a top-level
// window and waits, handling no input, until it is exposed, then paints it
// whole at once, so that its picture is on the screen when this returns.
// Gives up after timeoutMs (false), when the window system never reports the
// window exposed.
bool ShowOnScreen(QWidget& window, int timeoutMs);

} // namespace numora
