#include "board/BoardFailure.h"

#include "messages/MessageBox.h"
#include "platform/Firebird.h"
#include "platform/Text.h"

namespace numora {

void ReportFailure(const QString& text, const std::exception& failure) {
    const auto* database = dynamic_cast<const fb::FbError*>(&failure);
    const QString message = database ? database->message() : QString::fromUtf8(failure.what());
    ShowMessageBox(text, TrimBlanks(message), 1, true);
}

} // namespace numora
