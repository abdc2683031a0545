#pragma once

#include <QImage>
#include <QString>

namespace numora {

// What the X display that DISPLAY names shows now: its root window, read with
// one ordinary image request. The server is not grabbed, so no program on it
// waits meanwhile. A null image, with the reason in problem, when the server
// cannot be reached or its screen has a pixel format other than 24-bit
// true colour in 32-bit pixels.
QImage ReadScreenImage(QString& problem);

} // namespace numora
