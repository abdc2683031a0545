#pragma once

#include <functional>

class QDialog;
class QEventLoop;

namespace numora {

// Results of the modal dialogs and the message box: OK (or Enter), and
// cancelled in any other way (a close button, an end request, a time-out).
enum ModalResult : int { ModalOk = 1, ModalCancel = 2 };

// What a modal window does when nobody answers it. Whatever the kind, an end
// request (a stop signal) closes it as cancelled.
enum class Unattended {
    // The two first-start dialogs ask what only a person can answer: they wait.
    Waits,
    // A report of a failure or a notice closes after the box time-out as if
    // Enter were pressed, so that what follows the report still happens.
    Reports,
    // A question closes after the box time-out as cancelled: nothing is done.
    Asks,
    // A settings screen, and every dialog it opens, closes as cancelled after
    // the editor idle time without a key or mouse input; a box that Qt opened
    // over such a dialog by itself closes with it, as rejected.
    Edits,
};

// The one application-wide request to end the program. Filing it does not
// stop the code that files it; it is taken at the next event handling: the
// open modal dialogs close with result 2 (and any modal window that Qt opened
// over them by itself, as rejected) and the main loop ends. Filed before
// the main loop runs, it ends the loop as soon as it starts.
class EndRequest {
public:
    // Exit status for a supervisor: 0 for a normal end, non-zero for an end
    // caused by a failure. The first filed status is kept.
    static void file(int exitStatus);
    static bool filed();
    static int exitStatus();

    // Shows a dialog modally and returns its result, ModalOk or ModalCancel.
    // Every modal window of the program is shown here, under one rule: while
    // an end request is pending or taken it closes at once as cancelled, and
    // nobody answering it ends it as its kind says (the times come from
    // UnattendedSettings).
    static int runModal(QDialog& dialog, Unattended kind);
    // Told how many dialogs runModal holds open whenever that number changes
    // (an empty function tells nobody).
    static void observeModals(std::function<void(int open)> observer);

    // The main loop of the program, ended when the request is taken.
    static void attachMainLoop(QEventLoop* loop);
    // True once the board runs in its main loop (start-up is over).
    static bool mainLoopAttached();

    // Forgets a filed request (tests run many start-ups in one process).
    static void reset();
};

} // namespace numora
