/*
 * Holds the two Qt style sheets of the settings forms as constant text. Sizes here are tied to
 * painting code elsewhere: the spin edit and the station list draw their arrows themselves over
 * the button areas that these rules lay out.
 */
#include "settings/SettingsStyle.h"

namespace numora {

// In a ticked box background-clip: content keeps the blue off the 3 pixel padding, which leaves a
// ring between the border and the filled square. The push button's gradient jumps between the
// stops 0.5 and 0.51, which makes a hard edge across its middle.
QString OptionEditorStyleSheet() {
    return QStringLiteral(R"(
QCheckBox {
    background: #F8F8F8;
    color: #6E6E6E;
    border: none;
    padding-left: 10px;
    spacing: 14px;
}
QCheckBox:checked { color: #3C4048; }
QCheckBox::indicator {
    width: 20px;
    height: 20px;
    border: 2px solid #A9B0BB;
    border-radius: 5px;
    background: #FFFFFF;
}
QCheckBox::indicator:hover { border-color: #2979D6; }
QCheckBox::indicator:checked {
    border-color: #2979D6;
    background: #2979D6;
    padding: 3px;
    background-clip: content;
}
QSpinBox {
    background: #FFFFFF;
    color: #2A2E35;
    border: 1px solid #9DB7D6;
    border-radius: 6px;
    selection-background-color: #2979D6;
}
QSpinBox:focus { border-color: #2979D6; }
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border;
    width: 16px;
    border-left: 1px solid #9DB7D6;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F5FAFF, stop:1 #D3E5F8);
}
QSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 6px; }
QSpinBox::down-button {
    subcontrol-position: bottom right;
    border-top: 1px solid #9DB7D6;
    border-bottom-right-radius: 6px;
}
QSpinBox::up-button:pressed, QSpinBox::down-button:pressed { background: #B9D3F0; }
QPushButton {
    color: #1E3A5C;
    border: 1px solid #7FA6D2;
    border-radius: 6px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F7FBFF, stop:0.5 #E3EFFB,
                                stop:0.51 #D2E4F7, stop:1 #C3DBF3);
}
QPushButton:hover { border-color: #2979D6; }
QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #BCD5F0, stop:1 #D6E7F8);
}
)");
}

// The 40 pixel drop-down must match the chevron that StationList draws 20 pixels from the right
// edge, its middle; another width would put the chevron off centre.
QString StationListStyleSheet() {
    return QStringLiteral(R"(
QComboBox, QComboBox:disabled {
    background: #F8F8F8;
    color: #2A2E35;
    border: none;
    padding-left: 12px;
}
QComboBox::drop-down { width: 40px; border: none; }
QComboBox QAbstractItemView {
    background: #FFFFFF;
    border: 1px solid #A9B0BB;
    outline: none;
    selection-background-color: #2979D6;
    selection-color: #FFFFFF;
}
QComboBox QAbstractItemView::item { min-height: 40px; padding-left: 10px; }
)");
}

} // namespace numora
