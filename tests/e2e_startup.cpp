#include "data/ProfileFile.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/LocalHttpServer.h"
#include "support/UpdateFixtures.h"
#include "support/XServer.h"
#include "support/XSession.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <cstdio>

using namespace Qt::StringLiterals;

using namespace numora;
using numora::test::BoardRun;
using numora::test::FirebirdServer;
using numora::test::LocalHttpServer;
using numora::test::ReadFile;
using numora::test::ShareOf;
using numora::test::WriteFile;
using numora::test::XServer;
using numora::test::XSession;

// The real program in an empty folder on a real X server without a window
// manager: both first-start dialogs placed exactly in the middle of the screen
// and answered with the mouse and keyboard, the board shown, the files it
// wrote, and the exit question; on a screen of the full layout's size and on
// one twice as large, where everything shows twice as large.
class E2eStartup : public QObject {
    Q_OBJECT

private slots:
    void firstStartInEmptyFolder_data();
    void firstStartInEmptyFolder();
    void compactLayoutChosenOnSmallScreen();
    void startedAgainFromTheProgramFileFoundAtStart();
};

void E2eStartup::firstStartInEmptyFolder_data() {
    QTest::addColumn<int>("factor");
    QTest::newRow("1920x1080") << 1;
    QTest::newRow("3840x2160") << 2;
}

void E2eStartup::firstStartInEmptyFolder() {
    QFETCH(int, factor);
    // Layout coordinates on the screen.
    const auto at = [factor](int x, int y) { return QPoint(x, y) * factor; };
    const auto area = [factor](int x, int y, int w, int h) {
        return QRect(QPoint(x, y) * factor, QSize(w, h) * factor);
    };
    XServer x(QSize(1920, 1080) * factor);
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));
    FirebirdServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    BoardRun board;
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    // Layout dialog (560 x 400) in the middle: the large screen.
    const qulonglong layout = XSession::waitForWindow(QStringLiteral("해상도 선택"));
    QVERIFY(layout != 0);
    QCOMPARE(XSession::windowPosition(layout), at(680, 340));
    XSession::click(at(680 + 294 + 114, 340 + 95 + 141));

    // Server dialog (560 x 313) in the middle: the address with blanks around
    // it, then Enter.
    const qulonglong serverDialog = XSession::waitForWindow(QStringLiteral("메인서버 연결"));
    QVERIFY(serverDialog != 0);
    QCOMPARE(XSession::windowPosition(serverDialog), at(680, 383));
    XSession::click(at(680 + 157 + 150, 383 + 99 + 25));
    XSession::type(QStringLiteral("  ") + server.host() + QStringLiteral(" "));
    XSession::key(QStringLiteral("Return"));

    const qulonglong mainWindow = XSession::waitForWindow(QStringLiteral("DID"));
    QVERIFY(mainWindow != 0);
    QCOMPARE(XSession::windowPosition(mainWindow), QPoint(0, 0));

    const QString folder = board.folder();
    QCOMPARE(ProfileFile::read(folder + u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s)
                 .value_or(u"?"_s),
             QStringLiteral("0"));
    QCOMPARE(ProfileFile::read(folder + u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s)
                 .value_or(u"?"_s),
             server.host());
    QCOMPARE(ProfileFile::read(folder + u"Option.Ini"_s, u"DID"_s, u"TITLE_FONT_SIZE"_s)
                 .value_or(u"?"_s),
             QStringLiteral("40"));
    // The update server did not answer: one entry in today's update log.
    QVERIFY(QFile::exists(folder + QStringLiteral("UpdateErrLog/") +
                          QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                          QStringLiteral("_NUMORA.Log")));

    // The board: black panels, the yellow header text, the white footer
    // text and the white dividing line of the right column.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, area(0, 0, 1469, 100), Qt::yellow) > 0.01),
        20000);
    shot.save(
        QStringLiteral(NUMORA_BUILD_DIR) +
        QStringLiteral("/e2e_startup_%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(ShareOf(shot, area(0, 100, 1469, 900), Qt::black) > 0.99);
    QVERIFY(ShareOf(shot, area(0, 1000, 1469, 80), Qt::white) > 0.01);
    QVERIFY(ShareOf(shot, area(1469, 0, 1, 1080), Qt::white) > 0.95);

    // The exit question on the logo, answered with OK: the program ends with 0.
    XSession::click(at(1700, 1000), 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, area(700, 420, 500, 150), Qt::white) > 0.5),
        20000);
    XSession::click(at(824 + 58, 613 + 36));
    QVERIFY(board.waitForFinished(30000));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

// The first start asks for the layout while the program is scaled for the
// full one; choosing the compact layout starts the program again, scaled for
// that, so that the server dialog and the board show at the compact layout's
// factor at once.
void E2eStartup::compactLayoutChosenOnSmallScreen() {
    const QSize screen(1280, 1024);
    XServer x(screen);
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));
    FirebirdServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // An update server with nothing newer, which counts the version requests.
    std::atomic<int> versionRequests = 0;
    const LocalHttpServer updateServer([&versionRequests](httplib::Server& http) {
        http.Get("/Update/NUMORA/NumoraV.inf",
                 [&versionRequests](const httplib::Request&, httplib::Response& res) {
                     ++versionRequests;
                     res.set_content("#version=0\r\n", "application/octet-stream");
                 });
    });

    BoardRun board;
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), updateServer.address());
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    // A window's centre on the screen, within a pixel of the screen's centre.
    const auto centred = [&screen](const QRect& window) {
        return (window.center() - QRect(QPoint(), screen).center()).manhattanLength() <= 2;
    };

    // The full layout does not fit: the layout dialog (560 x 400) at factor 1.
    const qulonglong layout = XSession::waitForWindow(QStringLiteral("해상도 선택"));
    QVERIFY(layout != 0);
    const QRect layoutDialog = XSession::windowGeometry(layout);
    QVERIFY(centred(layoutDialog));
    QCOMPARE(layoutDialog.size(), QSize(560, 400));
    XSession::click(layoutDialog.topLeft() + QPoint(36 + 114, 95 + 141));

    // Started again at the compact layout's factor, 1.25: the server dialog
    // (560 x 313) at that scale.
    const qulonglong serverDialog = XSession::waitForWindow(QStringLiteral("메인서버 연결"));
    QVERIFY(serverDialog != 0);
    const QRect serverGeometry = XSession::windowGeometry(serverDialog);
    QVERIFY(centred(serverGeometry));
    QVERIFY(qAbs(serverGeometry.width() - 700) <= 1);
    QCOMPARE(board.state(), QProcess::Running);
    XSession::click(serverGeometry.topLeft() + QPoint(157 + 150, 99 + 25) * 5 / 4);
    XSession::type(server.host());
    XSession::key(QStringLiteral("Return"));

    const qulonglong mainWindow = XSession::waitForWindow(QStringLiteral("DID"));
    QVERIFY(mainWindow != 0);
    const QRect boardGeometry = XSession::windowGeometry(mainWindow);
    QCOMPARE(boardGeometry.size(), QSize(1280, 960));
    QVERIFY(centred(boardGeometry));
    QCOMPARE(ProfileFile::read(board.filePath(u"Option.Ini"_s), u"DID"_s, u"DISPLAY_SETTING"_s)
                 .value_or(u"?"_s),
             QStringLiteral("1"));
    // One start, one question to the update server, although start-up ran twice.
    QCOMPARE(versionRequests.load(), 1);
}

// An update may replace the program file while the layout question is open.
// Started again for the chosen layout, the program runs the file it was
// started from, now the new one, not the old image that is gone from the folder.
void E2eStartup::startedAgainFromTheProgramFileFoundAtStart() {
    const QSize screen(1280, 1024);
    XServer x(screen);
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));
    BoardRun board;
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    const qulonglong layout = XSession::waitForWindow(QStringLiteral("해상도 선택"));
    QVERIFY(layout != 0);

    // The new program, put in place as an update does: written beside, renamed over.
    const QString replacement = board.filePath(QStringLiteral("NUMORA.new"));
    QVERIFY(WriteFile(replacement, "#!/bin/sh\n"
                                   "echo started > \"$(dirname \"$0\")/new-program\"\n"));
    QVERIFY(QFile::setPermissions(replacement, QFile::permissions(replacement) | QFile::ExeOwner));
    QVERIFY(::rename(QFile::encodeName(replacement).constData(),
                     QFile::encodeName(board.program()).constData()) == 0);

    const QRect layoutDialog = XSession::windowGeometry(layout);
    XSession::click(layoutDialog.topLeft() + QPoint(36 + 114, 95 + 141)); // the compact layout
    QVERIFY(board.waitForFinished(30000));
    QCOMPARE(board.exitCode(), 0);
    QCOMPARE(ReadFile(board.filePath(QStringLiteral("new-program"))), QByteArray("started\n"));
}

QTEST_GUILESS_MAIN(E2eStartup)
#include "e2e_startup.moc"
