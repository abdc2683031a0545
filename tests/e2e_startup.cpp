#include "data/ProfileFile.h"
#include "support/BoardProcess.h"
#include "support/FirebirdServer.h"
#include "support/XSession.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace numora;
using numora::test::BoardEnvironment;
using numora::test::FirebirdServer;
using numora::test::ShareOf;
using numora::test::XSession;

// The real program in an empty folder on a real X server: both first-start
// dialogs answered with the mouse and keyboard, the board shown, the files it
// wrote, and the exit question.
class E2eStartup : public QObject {
    Q_OBJECT

private slots:
    void firstStartInEmptyFolder();
};

void E2eStartup::firstStartInEmptyFolder() {
    if (!XSession::available())
        QSKIP("needs an X server (DISPLAY)");
    FirebirdServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("NUMORA"));
    QVERIFY(QFile::copy(QStringLiteral(NUMORA_BINARY), program));
    const QProcessEnvironment env = BoardEnvironment(QStringLiteral("xcb"));
    QProcess board;
    board.setProcessEnvironment(env);
    board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    board.start(program, {});
    QVERIFY(board.waitForStarted());

    // Layout dialog: the large screen.
    const qulonglong layout = XSession::waitForWindow(QStringLiteral("해상도 선택"));
    QVERIFY(layout != 0);
    XSession::click(XSession::windowPosition(layout) + QPoint(294 + 114, 95 + 141));

    // Server dialog: the address with blanks around it, then Enter.
    const qulonglong serverDialog = XSession::waitForWindow(QStringLiteral("메인서버 연결"));
    QVERIFY(serverDialog != 0);
    const QPoint at = XSession::windowPosition(serverDialog);
    XSession::click(at + QPoint(157 + 150, 99 + 25));
    XSession::type(QStringLiteral("  ") + server.host() + QStringLiteral(" "));
    XSession::key(QStringLiteral("Return"));

    const qulonglong mainWindow = XSession::waitForWindow(QStringLiteral("DID"));
    QVERIFY(mainWindow != 0);
    QCOMPARE(XSession::windowPosition(mainWindow), QPoint(0, 0));

    const QString folder = dir.path() + QStringLiteral("/");
    QCOMPARE(ProfileFile::read(folder + "Option.Ini", "DID", "DISPLAY_SETTING").value_or("?"),
             QStringLiteral("0"));
    QCOMPARE(ProfileFile::read(folder + "Config.Ini", "SERVER", "SERVER_IP_NAME").value_or("?"),
             server.host());
    QCOMPARE(ProfileFile::read(folder + "Option.Ini", "DID", "TITLE_FONT_SIZE").value_or("?"),
             QStringLiteral("40"));
    // The update server did not answer: one entry in today's update log.
    QVERIFY(QFile::exists(folder + QStringLiteral("UpdateErrLog/") +
                          QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                          QStringLiteral("_NUMORA.Log")));

    // The board: black panels, the yellow header text, the white footer
    // text and the white dividing line of the right column.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, QRect(0, 0, 1469, 100), Qt::yellow) > 0.01),
        20000);
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) + QStringLiteral("/e2e_startup.png"));
    QVERIFY(ShareOf(shot, QRect(0, 100, 1469, 900), Qt::black) > 0.99);
    QVERIFY(ShareOf(shot, QRect(0, 1000, 1469, 80), Qt::white) > 0.01);
    QVERIFY(ShareOf(shot, QRect(1469, 0, 1, 1080), Qt::white) > 0.95);

    // The exit question on the logo, answered with OK: the program ends with 0.
    XSession::click(QPoint(1700, 1000), 2);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, QRect(700, 420, 500, 150), Qt::white) > 0.5),
        20000);
    XSession::click(QPoint(824 + 58, 613 + 36));
    QVERIFY(board.waitForFinished(30000));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

QTEST_GUILESS_MAIN(E2eStartup)
#include "e2e_startup.moc"
