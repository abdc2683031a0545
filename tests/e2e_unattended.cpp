#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "platform/screen/Fonts.h"
#include "platform/text/AnsiCodec.h"
#include "support/BoardReader.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/PosData.h"
#include "support/XServer.h"
#include "support/XSession.h"

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// The real program on a real X server with nobody at the board: every window
// it opens goes away by itself (or on a stop signal), and the board shows its
// numbers again. The board is the full layout on a screen of its size.
class E2eUnattended : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layoutReport_data();
    void layoutReport();
    void optionsUnreadableReportedOverBoard();
    void settingsScreensCloseWhenIdle_data();
    void settingsScreensCloseWhenIdle();

private:
    FirebirdServer FServer;
    // The board that the settings rows share, and its screen.
    std::unique_ptr<XServer> FSharedScreen;
    std::unique_ptr<BoardRun> FSharedBoard;
    int FNextOrder = 140;
};

namespace {

const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
const QDateTime kNoon(QDate::currentDate(), QTime(12, 0));
const QSize kScreen(1920, 1080);
const QRect kLayout(QPoint(), kScreen);
const ScaledBoard kBoard{QPoint(), 1.0};
const QRect kHeader(0, 0, 1469, 100);
const QStringList kExpected = SampleBoardShown();

QStringList Candidates() {
    QStringList numbers{u"117"_s, u"118"_s, u"121"_s, u"130"_s, u"131"_s};
    for (int n = 140; n < 160; ++n)
        numbers << QString::number(n);
    return numbers;
}

QStringList BoardNumbers(const QImage& shot) {
    return ReadBoard(shot, kBoard, true, Candidates());
}

// The board as the veil shows it: 133 of 255 black over the colour.
QColor Veiled(const QColor& colour) {
    const auto v = [](int c) { return c * (255 - 133) / 255; };
    return QColor(v(colour.red()), v(colour.green()), v(colour.blue()));
}

bool HeaderBright(const QImage& shot) {
    return ShareOf(shot, kHeader, Qt::yellow) > 0.01;
}

bool HeaderVeiled(const QImage& shot) {
    return ShareOf(shot, kHeader, Qt::yellow) == 0.0 &&
           ShareOf(shot, kHeader, Veiled(Qt::yellow), 20) > 0.01;
}

QString TodaysErrorLog(const BoardRun& board) {
    QFile file(
        board.filePath(QStringLiteral("NUMORA_Errlog/") + kToday + QStringLiteral("DID_ERR.log")));
    return file.open(QIODevice::ReadOnly) ? AnsiCodec::toUnicode(file.readAll()) : QString();
}

void SaveShot(const QImage& shot, const QString& name) {
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) +
              QStringLiteral("/e2e_unattended_%1.png").arg(name));
}

} // namespace

void E2eUnattended::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList rows =
        ClearPosTables() + SampleBoardRows(kToday, TDM::ComputerName().left(50), kNoon);
    const QString sqlError = FServer.execSql(rows);
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
}

void E2eUnattended::cleanupTestCase() {
    FSharedBoard.reset();
    FSharedScreen.reset();
}

// A colour in "Option.Ini" that is not a number: start-up reports it in a
// plain error box and goes on to the board whatever the answer.
void E2eUnattended::layoutReport_data() {
    QTest::addColumn<QString>("boxTimeout"); // empty: unset, the report waits
    QTest::newRow("closed by the box time-out: the board shows its numbers") << "2";
    QTest::newRow("a stop while the report is open ends the program with 0") << "";
}

void E2eUnattended::layoutReport() {
    QFETCH(QString, boxTimeout);
    XServer x(kScreen);
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));
    BoardRun board;
    QVERIFY(board.configure(FServer.host(), 0));
    QVERIFY(ProfileFile::write(board.filePath(QStringLiteral("Option.Ini")), u"DID"_s,
                               u"TITLE_FONT_COLOR"_s, u"yellow"_s));
    if (!boxTimeout.isEmpty())
        board.setVariable(QStringLiteral("NUMORA_BOX_TIMEOUT"), boxTimeout);
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    if (!boxTimeout.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(BoardNumbers(XSession::screenshot()), kExpected, 60000);
        QVERIFY(TodaysErrorLog(board).contains(
            QStringLiteral("'yellow' is not a valid integer value")));
        return;
    }
    // The report waits for an answer in a box of its own, the program's name its title.
    QVERIFY(XSession::waitForWindow(QStringLiteral("NUMORA"), 60000) != 0);
    SaveShot(XSession::screenshot(), QStringLiteral("layout_report"));
    ::kill(static_cast<pid_t>(board.processId()), SIGTERM);
    QVERIFY2(board.waitForFinished(3000), "did not end within 3 s of the signal");
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

// The board options cannot be read when the board starts: the report lies
// over the board on the screen, and goes with the box time-out.
void E2eUnattended::optionsUnreadableReportedOverBoard() {
    // An account that may read everything but the board options.
    const QString sqlError =
        FServer.execSql({QStringLiteral("create or alter user clerk password 'clerk1'"),
                         QStringLiteral("grant select on os_order to clerk"),
                         QStringLiteral("grant select on ss_kds_finish to clerk"),
                         QStringLiteral("grant select on oc_register to clerk"),
                         QStringLiteral("grant select on SS_Etc_Option to clerk")});
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
    XServer x(kScreen);
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));
    BoardRun board;
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_DB_USER"), QStringLiteral("CLERK"));
    board.setVariable(QStringLiteral("NUMORA_DB_PASSWORD"), QStringLiteral("clerk1"));
    board.setVariable(QStringLiteral("NUMORA_BOX_TIMEOUT"), QStringLiteral("10"));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    // The box's white panel in the middle, the board's header darkened around it.
    const QRect panel(660, 380, 600, 320);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(),
                              CentredPanel(shot, kBoard, panel, kLayout) && HeaderVeiled(shot)),
                             30000);
    SaveShot(shot, QStringLiteral("options_report"));
    QVERIFY(TodaysErrorLog(board).contains(QStringLiteral("[ERROR]DID 옵션 리딩실패")));
    // Nobody answers: the box goes, the board is bright again.
    QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(),
                              HeaderBright(shot) && !CentredPanel(shot, kBoard, panel, kLayout)),
                             30000);
}

// Each settings screen, and each dialog it opens, left alone after a
// double-tap: all of it closes as cancelled after NUMORA_EDITOR_IDLE, and
// the board refreshes again. Clicks in layout coordinates of the full layout.
void E2eUnattended::settingsScreensCloseWhenIdle_data() {
    QTest::addColumn<QString>("screen");
    QTest::newRow("option editor") << "option editor";
    QTest::newRow("station picker") << "station picker";
    QTest::newRow("colour picker") << "colour picker";
    QTest::newRow("colour dialog") << "colour dialog";
    QTest::newRow("header editor") << "header editor";
    QTest::newRow("font dialog") << "font dialog";
    QTest::newRow("file dialog") << "file dialog";
}

void E2eUnattended::settingsScreensCloseWhenIdle() {
    QFETCH(QString, screen);
    if (!FSharedBoard) {
        FSharedScreen = std::make_unique<XServer>(kScreen);
        const QString xError = FSharedScreen->start();
        QVERIFY2(xError.isEmpty(), qPrintable(xError));
        FSharedBoard = std::make_unique<BoardRun>();
        QVERIFY(FSharedBoard->configure(FServer.host(), 0));
        FSharedBoard->setVariable(QStringLiteral("NUMORA_EDITOR_IDLE"), QStringLiteral("10"));
        const QString launchError = FSharedBoard->launch();
        QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    }
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(), HeaderBright(shot)), 60000);

    // Waits until a picture of the screen shows what is asked for.
    const auto shows = [&shot](const std::function<bool(const QImage&)>& seen) {
        QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(), seen(shot)), 20000);
    };
    const auto panelShown = [&shows](const QRect& panel) {
        shows([panel](const QImage& s) { return CentredPanel(s, kBoard, panel, kLayout); });
    };
    const QString kOption = QStringLiteral("option editor");
    const bool optionSide = screen == kOption || screen.startsWith(QLatin1String("station")) ||
                            screen.startsWith(QLatin1String("colour"));
    QString dialogTitle;
    if (optionSide) {
        XSession::click(QPoint(1694, 50), 2);
        panelShown(QRect(448, 156, 1024, 72));
        if (screen == QLatin1String("station picker")) {
            XSession::click(QPoint(448 + 431 + 31, 156 + 85 + 20)); // its set button
            panelShown(QRect(QPoint(680, 412), QPoint(1239, 667)));
        } else if (screen != kOption) {
            XSession::click(QPoint(448 + 39 + 200, 156 + 155 + 20)); // ticks the order colour
            panelShown(QRect(QPoint(758, 402), QPoint(1161, 677)));
            if (screen == QLatin1String("colour dialog")) {
                XSession::click(QPoint(957 + 61, 516 + 19));
                dialogTitle = QStringLiteral("Select Color");
            }
        }
    } else {
        XSession::click(QPoint(300, 50), 2);
        shows([](const QImage& s) {
            return ShareOf(s, QRect(682, 287, 556, 506), Qt::white, 20) > 0.6;
        });
        if (screen == QLatin1String("font dialog")) {
            XSession::click(QPoint(727 + 116, 642 + 22));
            dialogTitle = QStringLiteral("글꼴");
        } else if (screen == QLatin1String("file dialog")) {
            XSession::click(QPoint(837 + 178, 579 + 25));
            dialogTitle = QStringLiteral("로고 이미지");
        }
    }
    if (!dialogTitle.isEmpty())
        QVERIFY(XSession::waitForWindow(dialogTitle, 20000) != 0);
    if (QTest::currentTestFailed())
        return;
    SaveShot(XSession::screenshot(), QString(screen).replace(u' ', u'_'));

    // Nobody touches it: everything closes, the board is bright again.
    QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(), HeaderBright(shot)), 30000);
    if (!dialogTitle.isEmpty())
        QCOMPARE(XSession::waitForWindow(dialogTitle, 1), 0ULL);
    // And refreshes again: a newly ready order takes the first place.
    const QString number = QString::number(FNextOrder);
    const QString sqlError = FServer.execSql(
        {OrderRow(kToday, FNextOrder, number, number),
         KdsRow(kToday, FNextOrder, QStringLiteral("주방 1"), 2, kNoon.addSecs(600 + FNextOrder))});
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
    ++FNextOrder;
    QTRY_COMPARE_WITH_TIMEOUT(BoardNumbers(XSession::screenshot()).first(), number, 30000);
}

int main(int argc, char* argv[]) {
    // Only the board draws on the X server; this process draws the expected
    // captions off screen, with the fonts the board uses.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFontSubstitutes();
    E2eUnattended test;
    return QTest::qExec(&test, argc, argv);
}

#include "e2e_unattended.moc"
