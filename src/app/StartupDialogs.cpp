/*
 * Runs each start-up question as a centred modal dialog and turns its result into a value: without
 * ModalOk, the layout is the full one and the address is nullopt.
 */
#include "app/StartupDialogs.h"

#include "app/TfmDisplaySelect.h"
#include "app/TfmServerCon.h"
#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"
#include "platform/text/Text.h"

#include <QLineEdit>

namespace numora {

int AskDisplaySetting() {
    TfmDisplaySelect dialog;
    CentreOnScreen(dialog);
    return EndRequest::runModal(dialog, Unattended::Waits) == ModalOk ? CompactLayout : FullLayout;
}

std::optional<QString> AskServerAddress() {
    TfmServerCon dialog;
    CentreOnScreen(dialog);
    if (EndRequest::runModal(dialog, Unattended::Waits) != ModalOk)
        return std::nullopt;
    return TrimBlanks(dialog.edServerIP->text());
}

} // namespace numora
