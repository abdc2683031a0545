#include "platform/text/WinColor.h"

namespace numora {

namespace {

// Classic defaults of the Windows system colours that a stored value may name.
QColor systemColor(int index) {
    switch (index) {
    case 5:  // window
    case 14: // highlight text
        return Qt::white;
    case 13: // highlight
        return QColor(0, 120, 215);
    case 15: // button face
        return QColor(240, 240, 240);
    case 16: // button shadow
        return QColor(160, 160, 160);
    case 17: // grey text
        return QColor(109, 109, 109);
    default: // window text, window frame, button text and the rest
        return Qt::black;
    }
}

} // namespace

QColor ColorFromWin(qint32 value) {
    const auto bits = static_cast<quint32>(value);
    if ((bits >> 24) == 0xFF)
        return systemColor(static_cast<int>(bits & 0xFF));
    return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

qint32 WinFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<qint32>(static_cast<quint32>(rgb.red()) |
                               (static_cast<quint32>(rgb.green()) << 8) |
                               (static_cast<quint32>(rgb.blue()) << 16));
}

} // namespace numora
