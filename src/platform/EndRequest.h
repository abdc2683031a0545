#pragma once

#include <functional>

class QDialog;
class QEventLoop;

namespace numora {

// Results of the modal dialogs and the message box: OK (or Enter), and
// cancelled in any other way (a close button, an end request).
enum ModalResult : int { ModalOk = 1, ModalCancel = 2 };

// The one application-wide request to end the program. Filing it does not
// stop the code that files it; it is taken at the next event handling: the
// open modal dialogs close with result 2 and the main loop ends. Filed before
// the main loop runs, it ends the loop as soon as it starts.
class EndRequest {
public:
    // Exit status for a supervisor: 0 for a normal end, non-zero for an end
    // caused by a failure. The first filed status is kept.
    static void file(int exitStatus);
    static bool filed();
    static int exitStatus();

    // Shows a dialog modally and returns its result. While an end request is
    // pending or taken, the dialog closes again at once with result 2.
    static int runModal(QDialog& dialog);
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
