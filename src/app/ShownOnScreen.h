#pragma once

class QWidget;

namespace numora {

// On X11 a window's picture is sure to be on the screen only once the X
// server has exposed the window: one put there before may fall on a window
// that is not viewable yet and be lost, and without a window manager
// nothing asks for it again. Shows a top-level window and waits, handling no
// input, until it is exposed, then paints it whole at once, so that its
// picture is on the screen when this returns. Gives up after timeoutMs
// (false), when the window system never reports the window exposed.
bool ShowOnScreen(QWidget& window, int timeoutMs);

} // namespace numora
