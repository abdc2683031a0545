/*
 * Runs the option editor modally; the scope guard deletes it and resumes the refresh after the
 * board has reread its options, and also when an exception passes through.
 */
#include "settings/OptionEditor.h"

#include "board/TfmDidMain.h"
#include "data/TDM.h"
#include "platform/modal/EndRequest.h"
#include "settings/TfmOption.h"

#include <QScopeGuard>

namespace numora {

void EditOptions(TfmDidMain& board) {
    board.pauseRefresh();
    const auto resume = qScopeGuard([&board] {
        delete fmOption;
        fmOption = nullptr;
        board.resumeRefresh();
    });
    if (!fmOption)
        fmOption = new TfmOption(TDM::ComputerName());
    if (EndRequest::runModal(*fmOption, Unattended::Edits) == ModalOk)
        board.ReadDidOptions();
}

} // namespace numora
