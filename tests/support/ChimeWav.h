#pragma once

#include <QByteArray>

namespace numora::test {

// A short two-tone chime as a PCM wave file (16-bit mono, 22050 Hz).
QByteArray ChimeWav(int milliseconds = 400);

} // namespace numora::test
