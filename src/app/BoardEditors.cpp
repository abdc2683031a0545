/*
 * Connects the board's two editor signals to lambdas that hold it by reference; as context object
 * too, it takes the connections with it.
 */
#include "app/BoardEditors.h"

#include "board/TfmDidMain.h"
#include "settings/OptionEditor.h"
#include "settings/TitleEditor.h"

namespace numora {

void ConnectEditors(TfmDidMain& board) {
    QObject::connect(&board, &TfmDidMain::optionEditorRequested, &board,
                     [&board] { EditOptions(board); });
    QObject::connect(&board, &TfmDidMain::titleEditorRequested, &board,
                     [&board] { EditTitles(board); });
}

} // namespace numora
