#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "support/BoardProcess.h"
#include "support/FirebirdServer.h"
#include "support/NotifySocket.h"
#include "support/PosData.h"
#include "support/XSession.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// The real program run as a service of type "notify" would run it: with a
// notification socket of its own. It reports READY=1 once the board is shown
// and WATCHDOG=1 while the board refreshes, and falls silent while a
// statement hangs on a server that stopped answering.
//
// With NUMORA_TEST_INSTALLED (the installed program file) and NUMORA_TEST_USER
// set, the package test runs the installed program as that account from its
// own folder on the X server named by DISPLAY (installedBoard). The package's
// session on a real screen is proven by the boot test (scripts/boot-test.sh).
class TestServiceNotify : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readyThenWatchdogNoneWhileStalled();
    void installedBoard();

private:
    struct Account {
        uid_t uid = 0;
        gid_t gid = 0;
        QString user;
        QString home;
    };
    // The installed program and its account, or a skip.
    bool installedAccount(Account& account);
    // The environment the account's login session gives it, and the account
    // for the started process.
    QProcessEnvironment accountEnvironment(const Account& account, const QString& runtime);
    void writeInstalledSiteFiles(const Account& account);
    static void runAs(QProcess& process, const Account& account);
    // Config.Ini and Option.Ini of a site whose board reaches the test server.
    void writeSiteFiles(const QString& folder);
    // Starts program; waits for READY=1 and two WATCHDOG=1 from it.
    void startAndWaitForReady(QProcess& board, const QString& program, const QStringList& arguments,
                              NotifySocket& socket, const QProcessEnvironment& environment);

    FirebirdServer FServer;
    QString FProgram;
};

void TestServiceNotify::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString sqlError = FServer.execSql(
        {RegisterRow(today),
         OptionRow(1000, TDM::ComputerName().left(50), 0, QStringLiteral("전체 ALL")),
         OrderRow(today, 1, QStringLiteral("117"), QStringLiteral("1")),
         KdsRow(today, 1, QStringLiteral("주방 1"), 2,
                QDateTime(QDate::currentDate(), QTime(12, 0)))});
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
}

void TestServiceNotify::writeSiteFiles(const QString& folder) {
    QVERIFY(ProfileFile::write(folder + u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s,
                               FServer.host()));
    QVERIFY(ProfileFile::write(folder + u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, u"0"_s));
}

void TestServiceNotify::startAndWaitForReady(QProcess& board, const QString& program,
                                             const QStringList& arguments, NotifySocket& socket,
                                             const QProcessEnvironment& environment) {
    QVERIFY(socket.isOpen());
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("NOTIFY_SOCKET"), socket.name());
    board.setProcessEnvironment(env);
    board.setProcessChannelMode(QProcess::ForwardedChannels);
    board.start(program, arguments);
    QVERIFY(board.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(socket.count(QStringLiteral("READY=1")), 1, 30000);
    // The board refreshes once a second, and each refresh is reported.
    QTRY_VERIFY_WITH_TIMEOUT(socket.count(QStringLiteral("WATCHDOG=1")) >= 2, 10000);
    QCOMPARE(socket.count(QStringLiteral("READY=1")), 1);
    QCOMPARE(socket.messages().first().text, QStringLiteral("READY=1"));
    // All from the one board process.
    for (const NotifySocket::Message& message : socket.messages())
        QCOMPARE(message.pid, socket.messages().first().pid);
}

void TestServiceNotify::readyThenWatchdogNoneWhileStalled() {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/");
    QVERIFY(QFile::copy(QStringLiteral(NUMORA_BINARY), folder + QStringLiteral("NUMORA")));
    writeSiteFiles(folder);

    NotifySocket socket;
    QProcess board;
    const auto end = qScopeGuard([&] {
        FServer.resume();
        board.kill();
        board.waitForFinished(10000);
    });
    startAndWaitForReady(board, folder + QStringLiteral("NUMORA"), {}, socket,
                         BoardEnvironment(QStringLiteral("offscreen")));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(socket.messages().first().pid, board.processId());

    // The server stops answering: the refresh under way, or the next one a
    // second later, hangs in its statement, and no ping comes while it does.
    FServer.pause();
    QTest::qWait(500); // a ping sent just before the pause may still be on its way
    socket.clear();
    QTest::qWait(4000);
    QCOMPARE(socket.count(QStringLiteral("WATCHDOG=1")), 0);
    QCOMPARE(board.state(), QProcess::Running);

    // It answers again within the statement's deadline: the refreshes and
    // their pings go on.
    FServer.resume();
    QTRY_VERIFY_WITH_TIMEOUT(socket.count(QStringLiteral("WATCHDOG=1")) >= 2, 15000);
    QCOMPARE(socket.count(QStringLiteral("READY=1")), 0);
}

bool TestServiceNotify::installedAccount(Account& account) {
    FProgram = qEnvironmentVariable("NUMORA_TEST_INSTALLED");
    account.user = qEnvironmentVariable("NUMORA_TEST_USER");
    if (FProgram.isEmpty() || account.user.isEmpty())
        return false;
    const passwd* entry = ::getpwnam(account.user.toLocal8Bit().constData());
    if (!entry)
        return false;
    account.uid = entry->pw_uid;
    account.gid = entry->pw_gid;
    account.home = QString::fromLocal8Bit(entry->pw_dir);
    return true;
}

QProcessEnvironment TestServiceNotify::accountEnvironment(const Account& account,
                                                          const QString& runtime) {
    QProcessEnvironment env = BoardEnvironment(QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), account.home);
    env.insert(QStringLiteral("USER"), account.user);
    env.insert(QStringLiteral("LOGNAME"), account.user);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (::chown(runtime.toLocal8Bit().constData(), account.uid, account.gid) != 0)
        qWarning("cannot hand %s to the account", qPrintable(runtime));
    return env;
}

void TestServiceNotify::writeInstalledSiteFiles(const Account& account) {
    // Written as the installer would, owned by the account.
    const QString folder = QFileInfo(FProgram).absolutePath() + QStringLiteral("/");
    writeSiteFiles(folder);
    for (const char* name : {"Config.Ini", "Option.Ini"})
        QCOMPARE(::chown((folder + QLatin1String(name)).toLocal8Bit().constData(), account.uid,
                         account.gid),
                 0);
}

void TestServiceNotify::runAs(QProcess& process, const Account& account) {
    const uid_t uid = account.uid;
    const gid_t gid = account.gid;
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(127);
    });
}

void TestServiceNotify::installedBoard() {
    Account account;
    if (!installedAccount(account))
        QSKIP("for the package test: NUMORA_TEST_INSTALLED and NUMORA_TEST_USER");
    QVERIFY2(XSession::available(), "needs an X server (DISPLAY)");

    writeInstalledSiteFiles(account);
    QTemporaryDir runtime;
    NotifySocket socket;
    QProcess board;
    runAs(board, account);
    const auto end = qScopeGuard([&] {
        board.kill();
        board.waitForFinished(10000);
    });
    startAndWaitForReady(board, FProgram, {}, socket, accountEnvironment(account, runtime.path()));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(socket.messages().first().pid, board.processId());
    QCOMPARE(socket.messages().first().uid, account.uid);

    // The board on the screen: its yellow header over the black panels.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, QRect(0, 0, 1469, 100), Qt::yellow) > 0.01),
        20000);
    const QString shotFile = qEnvironmentVariable("NUMORA_TEST_SCREENSHOT");
    if (!shotFile.isEmpty())
        shot.save(shotFile);
}

QTEST_GUILESS_MAIN(TestServiceNotify)
#include "test_service_notify.moc"
