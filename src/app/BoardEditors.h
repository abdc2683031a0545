#pragma once

namespace numora {

class TfmDidMain;

// Opens the settings editors when the board asks for them: the option editor
// for the right-hand heading, the header and footer editor for the header.
void ConnectEditors(TfmDidMain& board);

} // namespace numora
