#include "app/BoardEditors.h"
#include "app/ScreenSetup.h"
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
#include "platform/service/Log.h"
#include "platform/service/ServiceRestarts.h"
#include "platform/service/StopSignals.h"
#include "platform/text/AnsiCodec.h"
#include "ui/ScaledStage.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <memory>

using namespace numora;

// Exit status: 0 after the exit question, a normal close, the hand-over to
// the updater or a stop signal; 2 when start-up could not reach the database
// or was cancelled; 3 when a lost connection ended the running board; 4 when
// NUMORA_CODEPAGE names a code page that cannot be used; 5 when another copy
// runs. Qt ends the program with 1 when the X server goes away, so 1 never
// means anything of ours: a service manager may start the board again.
constexpr int kAnotherCopyRuns = 5;

int main(int argc, char* argv[]) {
    InstallJournalLogging();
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
    app.setQuitOnLastWindowClosed(false);
    // A service manager's stop ends the board like a normal close, also
    // while a box or an editor is open.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { EndRequest::file(0); });

    auto splash = std::make_unique<TfmLoad>();
    splash->show();
    splash->repaint();

    const QString programFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/");
    const QString programFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    TDM dm(programFolder, programFile);
    if (!dm.OneInstance1.FOwnsMutex())
        return kAnotherCopyRuns;
    DM = &dm;
    for (const QString& problem : unusable)
        WriteErrorLog(problem);
    // Only the copy that runs reports, so a second copy never overwrites it.
    // A relative name is taken in the program folder, never the working directory.
    const QString metricsFile = qEnvironmentVariable("NUMORA_METRICS_FILE");
    Health health(metricsFile.isEmpty() ? QString() : QDir(programFolder).filePath(metricsFile));
    Health::scaleFactor(ScreenScaleFactor());
    Health::serviceRestarts(ServiceRestarts());

    int status = 0;
    {
        TfmDidMain main([&splash](const QString& percent) { splash->showPercent(percent); });
        ConnectEditors(main);
        FormCreate(main);

        QCoreApplication::processEvents();
        splash->hide();
        splash.reset();

        // On a screen smaller than the layout the board is drawn scaled down.
        std::unique_ptr<ScaledStage> stage;
        if (const double factor = BoardStageFactor(); factor < 1)
            stage = std::make_unique<ScaledStage>(main, factor);

        // Outside the shop's hours the screen sleeps; a newly ready order wakes it.
        const std::unique_ptr<ScreenSleep> sleep = ScreenSleep::fromSettings();
        if (sleep)
            QObject::connect(&main.callSound(), &CallSound::announced, sleep.get(),
                             &ScreenSleep::wake);

        QEventLoop loop;
        EndRequest::attachMainLoop(&loop);
        main.show();
        if (stage)
            stage->show();
        // Without a window manager nobody else gives the board the keyboard.
        (stage ? static_cast<QWidget&>(*stage) : main).activateWindow();
        if (!EndRequest::filed())
            loop.exec();
        status = EndRequest::exitStatus();
        EndRequest::attachMainLoop(nullptr);
        main.FormClose();
    }
    DM = nullptr;
    return status;
}
