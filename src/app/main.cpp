#include "app/BoardEditors.h"
#include "app/ScreenSetup.h"
#include "app/ShownOnScreen.h"
#include "app/StartupSequence.h"
#include "app/TfmLoad.h"
#include "board/CallSound.h"
#include "board/ScreenSleep.h"
#include "board/TfmDidMain.h"
#include "data/Health.h"
#include "data/TDM.h"
#include "messages/ErrorLog.h"
#include "platform/modal/EndRequest.h"
#include "platform/modal/UnattendedSettings.h"
#include "platform/screen/Fonts.h"
#include "platform/service/LeftThreads.h"
#include "platform/service/Log.h"
#include "platform/service/StartupTrace.h"
#include "platform/service/StopSignals.h"
#include "platform/text/AnsiCodec.h"
#include "ui/ScaledStage.h"
#include "update/UpdateHandOver.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace numora;

// Exit status: 0 after the exit question, a normal close or a stop signal
// (and for a copy that an updater started under a service manager); 2 when
// start-up could not reach the database or was cancelled; 3 when a lost
// connection ended the running board; 4 when NUMORA_CODEPAGE names a code
// page that cannot be used; 5 when another copy runs; 6 after the hand-over
// to the updater. Qt ends the program with 1 when the X server goes away, so
// 1 never means anything of ours: a service manager may start the board
// again.
constexpr int kAnotherCopyRuns = 5;
// How long start-up waits for the X server to put a window on the screen;
// seconds on a loaded machine, never for ever.
constexpr int kOnScreenWaitMs = 10000;

namespace {

int RunBoard(int argc, char* argv[]) {
    // Until the handler listens, a stop signal waits; threads started from
    // here on never take one (see StopSignals::block).
    StopSignals::block();
    InstallJournalLogging();
    StartupTrace::mark("entry");
    // The service's next start runs the board once the updater has ended; a
    // copy the updater started itself would be a board the service manager
    // does not watch, holding the lock that the service's board needs.
    if (StartedByUpdaterUnderService()) {
        qCInfo(lcUpdate, "Started by the updater while a service manager runs the board: this "
                         "copy ends, and the service starts the board again itself.");
        return 0;
    }
    // Checked before any file is touched: through an unknown code page every
    // text would convert to nothing, and the ini files would fill with empty
    // sections and keys.
    if (!AnsiCodec::codePageUsable()) {
        qCCritical(lcSettings,
                   "NUMORA_CODEPAGE names the code page \"%s\", which is unknown or "
                   "does not keep ASCII text as it is; the program does not start.",
                   AnsiCodec::codePage().toLocal8Bit().constData());
        return 4;
    }
    // A time that cannot be read is said at once; it is taken as its safe
    // value, so that no window waits for ever.
    const QStringList unusable = UnusableUnattendedSettings();
    for (const QString& problem : unusable)
        qCWarning(lcSettings, "%s", qPrintable(problem));
    PrepareScreenScale(argv);
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    StartupTrace::mark("application");
    app.setQuitOnLastWindowClosed(false);
    // A service manager's stop ends the board like a normal close, also
    // while a box or an editor is open.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { EndRequest::file(0); });

    // On the screen, whole, before start-up goes on and repaints only its
    // percentage.
    auto splash = std::make_unique<TfmLoad>();
    ShowOnScreen(*splash, kOnScreenWaitMs);
    StartupTrace::mark("splash");

    const QString programFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/");
    const QString programFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    TDM dm(programFolder, programFile);
    if (!dm.OneInstance1.FOwnsMutex())
        return kAnotherCopyRuns;
    DM = &dm;
    StartupTrace::mark("data module");
    for (const QString& problem : unusable)
        WriteErrorLog(problem);
    // Only the copy that runs reports, so a second copy never overwrites it.
    // A relative name is taken in the program folder, never the working directory.
    const QString metricsFile = qEnvironmentVariable("NUMORA_METRICS_FILE");
    Health health(metricsFile.isEmpty() ? QString() : QDir(programFolder).filePath(metricsFile));
    Health::scaleFactor(ScreenScaleFactor());

    int status = 0;
    {
        TfmDidMain main([&splash](const QString& percent) { splash->showPercent(percent); });
        // Held until the board is on the screen (below); a stage takes the
        // board in by showing it.
        main.holdStart();
        ConnectEditors(main);
        StartupTrace::mark("main window");
        FormCreate(main);

        QCoreApplication::processEvents();

        // On a screen smaller than the layout the board is drawn scaled down.
        std::unique_ptr<ScaledStage> stage;
        if (const double factor = BoardStageFactor(); factor < 1)
            stage = std::make_unique<ScaledStage>(main, factor);
        QWidget& window = stage ? static_cast<QWidget&>(*stage) : main;

        // Outside the shop's hours the screen sleeps; a newly ready order wakes it.
        const std::unique_ptr<ScreenSleep> sleep = ScreenSleep::fromSettings();
        if (sleep)
            QObject::connect(&main.callSound(), &CallSound::announced, sleep.get(),
                             &ScreenSleep::wake);

        QEventLoop loop;
        EndRequest::attachMainLoop(&loop);
        // The board goes on the screen over the splash, and the splash goes
        // once the board is drawn whole: the screen never shows a gap, nor
        // what a window of the same place and size left there. The board
        // starts only then: its first queries run on this thread, and the
        // wait for the X server would otherwise run them before the board is
        // drawn, leaving its window mapped and empty over the splash for as
        // long as the POS server takes to answer.
        main.show();
        if (!ShowOnScreen(window, kOnScreenWaitMs))
            qCWarning(lcScreen, "The X server did not show the board within %d ms.",
                      kOnScreenWaitMs);
        splash->hide();
        splash.reset();
        StartupTrace::mark("board shown");
        // Without a window manager nobody else gives the board the keyboard.
        window.activateWindow();
        main.releaseStart();
        if (!EndRequest::filed())
            loop.exec();
        status = EndRequest::exitStatus();
        EndRequest::attachMainLoop(nullptr);
        main.FormClose();
    }
    DM = nullptr;
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    const int status = RunBoard(argc, argv);
    // A connect that the server never answered may still run on the
    // refresh's thread, a call to a sound server that stopped answering on
    // the player's: the libraries' own clean-up at exit would pull their
    // state from under that call. Everything of ours is saved and closed by
    // now, so the process ends without that clean-up.
    if (LeftThreads::any()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
