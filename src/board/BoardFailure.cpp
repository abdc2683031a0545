#include "board/BoardFailure.h"

#include "messages/MessageBox.h"
#include "platform/Firebird.h"
#include "platform/Text.h"

namespace numora {

QString FailureMessage(const std::exception& failure) {
    const auto* database = dynamic_cast<const fb::FbError*>(&failure);
    return database ? database->message() : QString::fromUtf8(failure.what());
}

void ReportFailure(const QString& text, const std::exception& failure) {
    ShowMessageBox(text, TrimBlanks(FailureMessage(failure)), ButtonOk, true);
}

} // namespace numora
