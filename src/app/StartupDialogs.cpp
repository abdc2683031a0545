#include "app/StartupDialogs.h"

#include "app/TfmDisplaySelect.h"
#include "app/TfmServerCon.h"
#include "platform/EndRequest.h"
#include "platform/ScreenScale.h"
#include "platform/Text.h"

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
