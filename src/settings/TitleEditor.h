#pragma once

namespace numora {

class TfmDidMain;

// Opens the header and footer editor over the board with what the board shows
// now. A save writes the twelve header, footer and logo keys of section "DID"
// of "Option.Ini" (the sizes under the keys of the display setting in force)
// and changes the board at once; a cancel changes nothing. The refresh is
// held while the editor is open and resumes after it, whatever the outcome.
void EditTitles(TfmDidMain& board);

} // namespace numora
