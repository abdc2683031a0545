#pragma once

namespace numora {

class TfmDidMain;

// Opens the option editor over the board. The refresh is held while the
// editor is open; after a save the board reads its options again; however
// the editor ends, it goes and the board refreshes again.
void EditOptions(TfmDidMain& board);

} // namespace numora
