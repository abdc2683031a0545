#include "platform/modal/EndRequest.h"

#include "platform/modal/InputIdle.h"
#include "platform/modal/UnattendedSettings.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace numora {

namespace {

struct State {
    bool filed = false;
    int exitStatus = 0;
    QPointer<QEventLoop> mainLoop;
    std::vector<QPointer<QDialog>> modals; // innermost last
    std::function<void(int)> modalObserver;
};

State& state() {
    static State s;
    return s;
}

bool isOurs(const QWidget* widget) {
    const auto& modals = state().modals;
    return std::any_of(modals.begin(), modals.end(),
                       [widget](const QPointer<QDialog>& p) { return p == widget; });
}

// Closes, innermost first, the modal windows open over the innermost dialog
// of ours: Qt's own boxes (a file dialog's warning about a name that does not
// exist) are not shown through runModal, and each holds every window under it.
void closeOthersOverOurs() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    while (QWidget* top = QApplication::activeModalWidget()) {
        if (!top->isVisible() || isOurs(top))
            return;
        if (auto* dialog = qobject_cast<QDialog*>(top))
            dialog->reject();
        else
            top->close();
        if (QApplication::activeModalWidget() == top)
            return; // it refused; nothing under it can close before it
    }
}

void take() {
    State& s = state();
    if (!s.filed)
        return;
    closeOthersOverOurs();
    for (auto it = s.modals.rbegin(); it != s.modals.rend(); ++it) {
        if (*it && (*it)->isVisible())
            (*it)->done(ModalCancel);
    }
    if (s.mainLoop)
        s.mainLoop->exit(s.exitStatus);
}

void tellModals() {
    const State& s = state();
    if (s.modalObserver)
        s.modalObserver(static_cast<int>(s.modals.size()));
}

// How soon a settings dialog that was not the innermost when its idle time
// was up tries again: the whole stack closes within a moment.
constexpr int kOuterRetryMs = 200;

bool isInnermost(const QDialog& dialog) {
    const auto& modals = state().modals;
    return !modals.empty() && modals.back() == &dialog;
}

// Closes the dialog when nobody answers it, as its kind says.
void closeWhenUnanswered(QTimer& timer, QDialog& dialog, Unattended kind) {
    timer.setSingleShot(true);
    switch (kind) {
    case Unattended::Waits:
        return;
    case Unattended::Reports:
    case Unattended::Asks: {
        const int timeout = BoxTimeoutMs();
        if (timeout <= 0)
            return;
        const int result = kind == Unattended::Reports ? ModalOk : ModalCancel;
        QObject::connect(&timer, &QTimer::timeout, &dialog,
                         [&dialog, result] { dialog.done(result); });
        timer.start(timeout);
        return;
    }
    case Unattended::Edits: {
        const int idle = EditorIdleMs();
        if (idle <= 0)
            return;
        // Opening the screen was input; any input since starts the time anew.
        // A dialog with another one open over it waits until that one is gone.
        InputIdle::watch();
        QObject::connect(&timer, &QTimer::timeout, &dialog, [&timer, &dialog, idle] {
            const qint64 left = idle - InputIdle::elapsedMs();
            if (left > 0)
                timer.start(static_cast<int>(left));
            else if (isInnermost(dialog)) {
                closeOthersOverOurs();
                dialog.done(ModalCancel);
            } else {
                timer.start(kOuterRetryMs);
            }
        });
        timer.start(idle);
        return;
    }
    }
}

} // namespace

void EndRequest::file(int exitStatus) {
    State& s = state();
    if (!s.filed) {
        s.filed = true;
        s.exitStatus = exitStatus;
    }
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), &take);
}

bool EndRequest::filed() {
    return state().filed;
}

int EndRequest::exitStatus() {
    return state().exitStatus;
}

int EndRequest::runModal(QDialog& dialog, Unattended kind) {
    State& s = state();
    if (s.filed)
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(ModalCancel); });
    QTimer unanswered;
    closeWhenUnanswered(unanswered, dialog, kind);
    s.modals.emplace_back(&dialog);
    tellModals();
    const int result = dialog.exec();
    std::erase_if(s.modals, [&dialog](const QPointer<QDialog>& p) { return !p || p == &dialog; });
    tellModals();
    return result == ModalOk ? ModalOk : ModalCancel;
}

void EndRequest::observeModals(std::function<void(int open)> observer) {
    state().modalObserver = std::move(observer);
}

void EndRequest::attachMainLoop(QEventLoop* loop) {
    state().mainLoop = loop;
}

bool EndRequest::mainLoopAttached() {
    return !state().mainLoop.isNull();
}

void EndRequest::reset() {
    State& s = state();
    s.filed = false;
    s.exitStatus = 0;
}

} // namespace numora
