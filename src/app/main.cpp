#include "app/ScreenSetup.h"
#include "app/TfmLoad.h"
#include "board/TfmDidMain.h"
#include "data/TDM.h"
#include "platform/EndRequest.h"
#include "platform/Fonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <memory>

using namespace numora;

// Exit status: 0 after the exit question or a normal close; 1 when another
// copy runs; 2 when start-up could not reach the database or was cancelled;
// 3 when a lost connection ended the program.
int main(int argc, char* argv[]) {
    PrepareScreenScale(argv);
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    app.setQuitOnLastWindowClosed(false);

    auto splash = std::make_unique<TfmLoad>();
    splash->show();
    splash->repaint();

    const QString programFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/");
    const QString programFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    TDM dm(programFolder, programFile);
    if (!dm.OneInstance1.FOwnsMutex())
        return 1;
    DM = &dm;

    int status = 0;
    {
        TfmDidMain main([&splash](const QString& percent) { splash->showPercent(percent); });
        main.FormCreate();

        QCoreApplication::processEvents();
        splash->hide();
        splash.reset();

        QEventLoop loop;
        EndRequest::attachMainLoop(&loop);
        main.show();
        if (!EndRequest::filed())
            loop.exec();
        status = EndRequest::exitStatus();
        EndRequest::attachMainLoop(nullptr);
    }
    DM = nullptr;
    return status;
}
