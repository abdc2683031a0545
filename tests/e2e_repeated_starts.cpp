#include "data/TDM.h"
#include "platform/screen/Fonts.h"
#include "support/BoardProcess.h"
#include "support/BoardReader.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/MachinePressure.h"
#include "support/PosData.h"
#include "support/XServer.h"
#include "support/XSession.h"

#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdio>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// Start after start, idle and on a busy machine: after each start at a
// factor other than 1 (each on a fresh X server without a window manager),
// idle or with disk and memory pressure beside it, the board's numbers are
// read back from the X server's frame buffer, which asks nothing of the
// server. A start whose board never reaches the screen (a splash left behind,
// a window that stays unpainted) fails here, and so does one whose board ran
// its first queries before it was drawn. Takes many minutes; CI runs it once
// (label "slow").
class E2eRepeatedStarts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boardAfterEveryStart_data();
    void boardAfterEveryStart();
    void grabbedServerHoldsTheBoardBack();

private:
    FirebirdServer FServer;
};

namespace {

const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
const QStringList kCandidates{u"117"_s, u"118"_s, u"121"_s, u"130"_s, u"131"_s};
const QStringList kExpected = SampleBoardShown();

// The steps of a start in the order reached, from the board's trace.
QStringList StartupSteps(const QByteArray& errors) {
    QStringList steps;
    for (const StartupMark& mark : StartupMarks(errors))
        steps << QString::fromLatin1(mark.step);
    return steps;
}

} // namespace

void E2eRepeatedStarts::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList rows =
        ClearPosTables() + SampleBoardRows(kToday, TDM::ComputerName().left(50),
                                           QDateTime(QDate::currentDate(), QTime(12, 0)));
    const QString sqlError = FServer.execSql(rows);
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
}

void E2eRepeatedStarts::boardAfterEveryStart_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("displaySetting");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPoint>("origin"); // of the board on the screen
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("starts");
    struct Screen {
        const char* name;
        QSize size;
        int displaySetting;
        double factor;
        QPoint origin;
        int starts; // on each of an idle and a loaded machine
    };
    // The compact layout on a tall screen, the largest windows at a factor
    // that is no whole number, gets the most starts.
    const Screen screens[] = {
        {"3840x2160 full", QSize(3840, 2160), 0, 2.0, QPoint(0, 0), 4},
        {"1366x768 full, scaled down", QSize(1366, 768), 0, 768.0 / 1080, QPoint(0, 0), 4},
        {"1280x1024 compact", QSize(1280, 1024), 1, 1.25, QPoint(0, 32), 4},
        {"1080x1920 compact", QSize(1080, 1920), 1, 1080.0 / 1024, QPoint(0, 555), 4},
        {"2160x3840 compact", QSize(2160, 3840), 1, 2160.0 / 1024, QPoint(0, 1110), 10},
    };
    for (const bool loaded : {false, true})
        for (const Screen& screen : screens)
            QTest::addRow("%s, %s", screen.name, loaded ? "loaded" : "idle")
                << screen.size << screen.displaySetting << screen.factor << screen.origin << loaded
                << screen.starts;
}

void E2eRepeatedStarts::boardAfterEveryStart() {
    QFETCH(QSize, screen);
    QFETCH(int, displaySetting);
    QFETCH(double, factor);
    QFETCH(QPoint, origin);
    QFETCH(bool, loaded);
    QFETCH(int, starts);
    MachinePressure pressure;
    if (loaded) {
        const QString pressureError = pressure.start();
        QVERIFY2(pressureError.isEmpty(), qPrintable(pressureError));
    }
    const ScaledBoard scaled{origin, factor};

    for (int n = 1; n <= starts; ++n) {
        XServer x(screen);
        const QString xError = x.start();
        QVERIFY2(xError.isEmpty(), qPrintable(xError));
        BoardRun board;
        QVERIFY(board.configure(FServer.host(), displaySetting));
        board.setVariable(QStringLiteral("QT_LOGGING_RULES"),
                          QStringLiteral("numora.startup.debug=true"));
        board.setVariable(QStringLiteral("QT_MESSAGE_PATTERN"),
                          QStringLiteral("%{category}: %{message}"));
        board.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray errors;
        const auto echoErrors = qScopeGuard([&board, &errors] {
            errors += board.readAllStandardError();
            std::fputs(errors.constData(), stderr);
        });
        const QString launchError = board.launch();
        QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

        QElapsedTimer clock;
        clock.start();
        QImage shot;
        QStringList seen;
        do {
            QTest::qWait(100);
            shot = XSession::screenshot();
            seen = ReadBoard(shot, scaled, displaySetting == 0, kCandidates);
        } while (seen != kExpected && clock.elapsed() < 60000);
        if (seen != kExpected) {
            const QString name =
                QStringLiteral("%1/e2e_repeated_starts_%2x%3_%4_%5.png")
                    .arg(QStringLiteral(NUMORA_BUILD_DIR))
                    .arg(screen.width())
                    .arg(screen.height())
                    .arg(loaded ? QStringLiteral("loaded") : QStringLiteral("idle"))
                    .arg(n);
            shot.save(name);
            QFAIL(qPrintable(QStringLiteral("start %1: no board on the screen after 60 s, see %2")
                                 .arg(n)
                                 .arg(name)));
        }
        // Its first queries run on the GUI thread: run before the board is
        // drawn, they leave its window mapped and empty over the splash for
        // as long as the POS server takes.
        QTRY_VERIFY_WITH_TIMEOUT(
            StartupSteps(errors += board.readAllStandardError()).contains(u"business date"_s),
            10000);
        const QStringList steps = StartupSteps(errors);
        QVERIFY2(steps.indexOf(u"board shown"_s) >= 0 &&
                     steps.indexOf(u"board shown"_s) < steps.indexOf(u"options"_s),
                 qPrintable(QStringLiteral("start %1: %2").arg(n).arg(steps.join(u", "))));
    }
}

// A screenshot taken through the X server (ImageMagick's import) grabs the
// server while it reads the screen, and every other program on it stands
// still meanwhile. On a loaded machine a large screen takes seconds to read,
// and screenshots one after the other held the board's drawing back so long
// that the splash's last picture was read where the board had long been
// drawn. The tests read the frame buffer instead, which asks nothing of the
// server: a screenshot comes at once while another program holds the grab.
void E2eRepeatedStarts::grabbedServerHoldsTheBoardBack() {
    XServer x(QSize(3840, 2160));
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));
    BoardRun board;
    QVERIFY(board.configure(FServer.host(), 0));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    const ScaledBoard scaled{QPoint(), 2.0};
    QStringList candidates = kCandidates;
    candidates << QStringLiteral("122");
    QTRY_COMPARE_WITH_TIMEOUT(ReadBoard(XSession::screenshot(), scaled, true, candidates),
                              kExpected, 60000);

    // Another program grabs the server, as import does while it reads.
    xcb_connection_t* const grabber = xcb_connect(qPrintable(x.display()), nullptr);
    QVERIFY(!xcb_connection_has_error(grabber));
    const auto disconnect = qScopeGuard([grabber] { xcb_disconnect(grabber); });
    xcb_grab_server(grabber);
    free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));

    // A new ready order: the board reads it, but cannot draw it.
    const QDateTime later(QDate::currentDate(), QTime(13, 0));
    const QString sqlError = FServer.execSql(
        {OrderRow(kToday, 4, u"122"_s, u"4"_s), KdsRow(kToday, 4, u"주방 1"_s, 2, later)});
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
    QTest::qWait(4000);
    QElapsedTimer read;
    read.start();
    const QImage held = XSession::screenshot();
    QVERIFY2(read.elapsed() < 2000, "a screenshot waited for the grabbed server");
    QCOMPARE(ReadBoard(held, scaled, true, candidates).first(), QStringLiteral("121"));

    // The grab ends: the board draws what it has.
    xcb_ungrab_server(grabber);
    xcb_flush(grabber);
    QTRY_COMPARE_WITH_TIMEOUT(ReadBoard(XSession::screenshot(), scaled, true, candidates).first(),
                              QStringLiteral("122"), 30000);
    QVERIFY(FServer
                .execSql({QStringLiteral("delete from ss_kds_finish where sal_seq = 4"),
                          QStringLiteral("delete from os_order where sal_seq = 4")})
                .isEmpty());
}

int main(int argc, char* argv[]) {
    // Only the board draws on the X server; this process draws the expected
    // captions off screen, with the fonts the board uses.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFontSubstitutes();
    E2eRepeatedStarts test;
    return QTest::qExec(&test, argc, argv);
}

#include "e2e_repeated_starts.moc"
