#pragma once

namespace numora {

// Maps the Windows font names that the settings files and screens use onto
// the fonts installed with the program (Nanum for Korean, Liberation for the
// metric twins of the Windows Latin fonts). Call once after the application
// object exists and before any text is laid out.
void InstallFontSubstitutes();

} // namespace numora
