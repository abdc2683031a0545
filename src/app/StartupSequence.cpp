#include "app/StartupSequence.h"

#include "app/ScreenSetup.h"
#include "app/StartupDialogs.h"
#include "board/BoardFailure.h"
#include "board/TfmDidMain.h"
#include "board/WaveFiles.h"
#include "data/Health.h"
#include "data/TDM.h"
#include "messages/ErrorLog.h"
#include "messages/MessageBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/modal/ErrorReport.h"
#include "platform/screen/ScreenScale.h"
#include "platform/service/StartupTrace.h"
#include "platform/text/Text.h"
#include "update/UpdateHandOver.h"

namespace numora {

namespace {

// The layout from "Option.Ini", asked for (and stored) on the first start.
// Returns false when the sequence has to end.
bool ChooseDisplaySetting(TfmDidMain& board, const std::function<bool()>& ended) {
    TIniInfo& config = DM->MainConfig;
    config.use(QStringLiteral("Option.Ini"));
    const QString display =
        config.ReadString(QStringLiteral("DID"), QStringLiteral("DISPLAY_SETTING"), QString());
    if (!display.isEmpty()) {
        board.setDisplaySetting(ParseDecimal(display).value_or(FullLayout));
        return true;
    }
    board.setDisplaySetting(AskDisplaySetting());
    if (ended())
        return false;
    config.use(QStringLiteral("Option.Ini"));
    config.WriteString(QStringLiteral("DID"), QStringLiteral("DISPLAY_SETTING"),
                       QString::number(board.FDisplaySetting()));
    RestartForLayout(board.FDisplaySetting());
    return !ended();
}

// The server address from "Config.Ini", asked for while none is stored; the
// dialog leaves the database connected. Returns false when the sequence has to end.
bool EnsureServerAddress(TfmDidMain& board, const std::function<bool()>& ended) {
    TIniInfo& config = DM->MainConfig;
    config.use(QStringLiteral("Config.Ini"));
    if (!config.ReadString(QStringLiteral("SERVER"), QStringLiteral("SERVER_IP_NAME"), QString())
             .isEmpty())
        return true;
    const std::optional<QString> entered = AskServerAddress();
    if (ended())
        return false;
    if (!entered) {
        board.ShowMessageBox(QStringLiteral("메인서버 연결취소\r\n프로그램을 종료합니다."),
                             QString(), ButtonOk, false);
        board.FStarting = false;
        EndRequest::file(2);
        return false;
    }
    config.use(QStringLiteral("Config.Ini"));
    config.WriteString(QStringLiteral("SERVER"), QStringLiteral("SERVER_IP_NAME"), *entered);
    return true;
}

// Connects to the stored server unless the server dialog already did.
// Returns false when the sequence has to end.
bool ConnectDatabase(TfmDidMain& board) {
    if (DM->dbSvr.connected())
        return true;
    try {
        TIniInfo& config = DM->MainConfig;
        config.use(QStringLiteral("Config.Ini"));
        DM->dbSvr.setDatabaseName(config.ReadString(QStringLiteral("SERVER"),
                                                    QStringLiteral("SERVER_IP_NAME"), QString()) +
                                  QStringLiteral(":QPOS_SVR"));
        DM->dbSvr.connect();
        return true;
    } catch (const std::exception& error) {
        Health::failed(FailureKind::Connect);
        board.ShowMessageBox(QStringLiteral("데이터베이스 연결실패\r\nConfig.ini "
                                            "서버IP(SERVER_IP_NAME)를 확인하세요."),
                             TrimBlanks(FailureMessage(error)), ButtonOk, true);
        board.FStarting = false;
        EndRequest::file(2);
        return false;
    }
}

// Bad values in "Option.Ini" took their defaults: they are logged and reported
// in one box, and the board starts all the same, whatever the answer.
void LayOut(TfmDidMain& board) {
    QString problems;
    try {
        problems = board.layoutBoard().join(u'\n');
    } catch (const std::exception& error) {
        problems = QString::fromUtf8(error.what());
    }
    if (problems.isEmpty())
        return;
    WriteErrorLog(problems);
    ShowErrorReport(problems);
}

} // namespace

void FormCreate(TfmDidMain& board) {
    board.FStarting = true;
    board.setDisplaySetting(FullLayout);
    // An end request filed meanwhile (a stop signal) ends the sequence at the
    // next step, before it stores a cancelled choice or connects.
    const std::function<bool()> ended = [&board] {
        if (EndRequest::filed())
            board.FStarting = false;
        return !board.FStarting;
    };

    MoveWaveFiles(DM->programFolder());
    board.showPercent(QStringLiteral("20"));

    // Started again for the chosen layout, this start has asked the update server already.
    if (!StartedAgainForLayout() && UpdateHandOver()) {
        board.FStarting = false;
        EndRequest::file(HandedOverExitStatus);
        return;
    }
    if (ended())
        return;
    StartupTrace::mark("update check");
    board.showPercent(QStringLiteral("25"));
    board.showPercent(QStringLiteral("28"));

    if (!ChooseDisplaySetting(board, ended))
        return;
    board.setFixedSize(LayoutSize(board.FDisplaySetting()));
    CentreOnScreen(board);
    StartupTrace::mark("display setting");
    board.showPercent(QStringLiteral("30"));

    if (!EnsureServerAddress(board, ended))
        return;
    board.showPercent(QStringLiteral("40"));

    if (!ConnectDatabase(board) || ended())
        return;
    StartupTrace::mark("connection");
    board.showPercent(QStringLiteral("60"));
    board.showPercent(QStringLiteral("70"));

    LayOut(board);
    StartupTrace::mark("layout");
}

} // namespace numora
