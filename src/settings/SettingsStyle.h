#pragma once

#include <QString>

namespace numora {

// The skinned look of the option editor's check boxes, spin edit and set
// buttons on its light background. Fonts stay with the widgets; the spin
// edit draws its own arrows, which a style sheet could only take from files.
QString OptionEditorStyleSheet();

// The station picker's drop-down list: borderless on a light strip, rows 40
// pixels high, the same background when disabled.
QString StationListStyleSheet();

} // namespace numora
