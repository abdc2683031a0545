#include "board/BoardFailure.h"

#include "messages/MessageBox.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"

namespace numora {

QString FailureMessage(const std::exception& failure) {
    const auto* database = dynamic_cast<const fb::FbError*>(&failure);
    return database ? database->message() : QString::fromUtf8(failure.what());
}

FailureKind FailureKindOf(const std::exception& failure, FailureKind operation) {
    const auto* database = dynamic_cast<const fb::FbError*>(&failure);
    if (database && database->timedOut())
        return FailureKind::StatementDeadline;
    // The same test by which the message box ends the program.
    if (FailureMessage(failure).contains(QLatin1String("network request to host")))
        return FailureKind::LostConnection;
    return operation;
}

void ReportFailure(const QString& text, const std::exception& failure) {
    ShowMessageBox(text, TrimBlanks(FailureMessage(failure)), ButtonOk, true);
}

} // namespace numora
