/*
 * Turns an exception into a text and a failure kind, and reports it in a box that the server's
 * answer can close. In ReportFailure the kind decides whether the retry registered with
 * SetServerRetry takes part; with none registered the box appears without one.
 */
#include "board/BoardFailure.h"

#include "messages/MessageBox.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"

#include <QScopeGuard>

namespace numora {

QString FailureMessage(const std::exception& failure) {
    const auto* database = dynamic_cast<const fb::FbError*>(&failure);
    return database ? database->message() : QString::fromUtf8(failure.what());
}

FailureKind FailureKindOf(const std::exception& failure, FailureKind operation) {
    const auto* database = dynamic_cast<const fb::FbError*>(&failure);
    // Tested before the text, so a call cut at its deadline counts as StatementDeadline even if
    // its message also speaks of the network.
    if (database && database->timedOut())
        return FailureKind::StatementDeadline;
    // The same test by which the message box ends the program.
    if (FailureMessage(failure).contains(QLatin1String("network request to host")))
        return FailureKind::LostConnection;
    return operation;
}

namespace {

// Not owned: a registered retry has to be replaced or set to null before it is destroyed.
ServerRetry* gRetry = nullptr;

} // namespace

void SetServerRetry(ServerRetry* retry) {
    gRetry = retry;
}

void ReportFailure(const QString& text, const std::exception& failure) {
    // OrdersRead only fills the parameter: any kind other than the two tested below means no
    // retry.
    const FailureKind kind = FailureKindOf(failure, FailureKind::OrdersRead);
    ServerRetry* const retry =
        kind == FailureKind::LostConnection || kind == FailureKind::StatementDeadline ? gRetry
                                                                                      : nullptr;
    // Also runs when the box throws, so stopRetrying can come without a startRetrying before it.
    const auto stop = qScopeGuard([retry] {
        if (retry)
            retry->stopRetrying();
    });
    ShowMessageBox(text, TrimBlanks(FailureMessage(failure)), ButtonOk, true,
                   [retry](std::function<void()> close) {
                       if (retry)
                           retry->startRetrying(std::move(close));
                   });
}

} // namespace numora
