#pragma once

#include <QColor>

namespace numora {

// Windows colour values: 0x00BBGGRR, red in the low byte, kept as signed
// 32-bit integers. Values with the high byte 0xFF name a system colour (its
// index in the low byte) and give that colour's classic default.
QColor ColorFromWin(qint32 value);
qint32 WinFromColor(const QColor& color);

} // namespace numora
