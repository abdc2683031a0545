#include "messages/MessageBox.h"

#include "messages/TfmMsgBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/text/Text.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace numora {

namespace {

// Exit statuses for a supervisor that restarts the board: start-up could not
// reach the POS server, or the connection was lost while the board ran.
constexpr int kStartupConnectExit = 2;
constexpr int kLostConnectionExit = 3;

bool NamesLostConnection(const QString& Text, const QString& Detail) {
    const QString tested = TrimBlanks(Text + QStringLiteral("\r\n") + Detail);
    return tested.contains(QStringLiteral("network request to host")) ||
           tested.contains(QStringLiteral("LOCALHOST"));
}

} // namespace

int ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog) {
    return ShowMessageBox(Text, Detail, ButtonMode, WriteLog, {});
}

int ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode, bool WriteLog,
                   const std::function<void(std::function<void()> close)>& whileShown) {
    int result = 2;
    {
        // Each call owns its box, so that even an unexpected nested call
        // cannot destroy a box that an outer call still waits on.
        TfmMsgBox* const outer = fmMsgBox;
        const auto restore = qScopeGuard([outer] { fmMsgBox = outer; });
        const auto box = std::make_unique<TfmMsgBox>();
        fmMsgBox = box.get();
        box->setMessage(Text, Detail, ButtonMode, WriteLog);
        if (whileShown) {
            const int unanswered = ButtonMode == ButtonOkClose ? ModalCancel : ModalOk;
            QTimer::singleShot(0, box.get(),
                               [&whileShown, target = QPointer<TfmMsgBox>(box.get()), unanswered] {
                                   whileShown([target, unanswered] {
                                       if (target && target->isVisible())
                                           target->done(unanswered);
                                   });
                               });
        }
        result = EndRequest::runModal(*box, ButtonMode == ButtonOkClose ? Unattended::Asks
                                                                        : Unattended::Reports);
    }
    if (NamesLostConnection(Text, Detail))
        EndRequest::file(EndRequest::mainLoopAttached() ? kLostConnectionExit
                                                        : kStartupConnectExit);
    return result;
}

} // namespace numora
