#include "board/BoardOptions.h"
#include "data/TDM.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/AnsiCodec.h"
#include "support/BoardProcess.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/LocalHttpServer.h"
#include "support/PosData.h"
#include "support/UpdateFixtures.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace numora;
using namespace numora::test;

// The real program as a service manager runs it: nobody at the board, stop
// signals, exit statuses, servers that fail or stall.
class TestUnattended : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exitStatus_data();
    void exitStatus();
    void stalledUpdateServer_data();
    void stalledUpdateServer();
    void updaterThatCannotStart();
    void restartedByItsSupervisor();

private:
    // The number that a "select ... n" statement on the POS database gives;
    // -1 when the server cannot tell.
    int serverCount(const QString& sql);
    int attachmentsOf(qint64 pid) {
        return serverCount(QStringLiteral("select count(*) n from mon$attachments where "
                                          "mon$remote_pid = %1")
                               .arg(pid));
    }
    static QString todaysLog(const BoardRun& board, const QString& folder, const QString& suffix);

    FirebirdServer FServer;
};

namespace {

const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

bool finishesWithin(QProcess& process, int ms) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

// Ends the board as a service manager does; true when it ended within 3 s with 0.
bool stopsOnSigterm(QProcess& board) {
    ::kill(static_cast<pid_t>(board.processId()), SIGTERM);
    return finishesWithin(board, 3000) && board.exitStatus() == QProcess::NormalExit &&
           board.exitCode() == 0;
}

// An update server that offers a newer version than any build.
std::unique_ptr<LocalHttpServer> NewerVersionServer() {
    return std::make_unique<LocalHttpServer>([](httplib::Server& s) {
        s.Get("/Update/NUMORA/NumoraV.inf", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("#version=65535\r\n", "application/octet-stream");
        });
    });
}

} // namespace

void TestUnattended::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestUnattended::init() {
    if (!FServer.running())
        QVERIFY(FServer.start().isEmpty());
    FServer.resume();
    // One ready order of today, and the board of this PC follows every station.
    const QString error = FServer.execSql(
        ClearPosTables() << RegisterRow(kToday)
                         << OrderRow(kToday, 1, QStringLiteral("101"), std::nullopt)
                         << KdsRow(kToday, 1, QStringLiteral("K1"), 2, QDateTime::currentDateTime())
                         << OptionRow(OptMainKds, TDM::ComputerName().left(50), 0, AllStations));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestUnattended::cleanup() {
    FServer.resume();
}

int TestUnattended::serverCount(const QString& sql) {
    try {
        fb::Database database;
        FServer.attach(database);
        fb::Transaction transaction(database);
        fb::DataSet data(database, transaction);
        data.setSelectSql(sql);
        data.open();
        return data.fieldAsInteger(QStringLiteral("n"));
    } catch (const fb::FbError&) {
        return -1;
    }
}

QString TestUnattended::todaysLog(const BoardRun& board, const QString& folder,
                                  const QString& suffix) {
    QFile file(board.filePath(folder + u'/' + kToday + suffix));
    return file.open(QIODevice::ReadOnly) ? AnsiCodec::toUnicode(file.readAll()) : QString();
}

// One row per way the program ends; the service unit restarts it on 2 and 3.
void TestUnattended::exitStatus_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGTERM to the running board") << "SIGTERM" << 0;
    QTest::newRow("SIGINT to the running board") << "SIGINT" << 0;
    QTest::newRow("SIGHUP to the running board") << "SIGHUP" << 0;
    QTest::newRow("SIGTERM while a failure box is open") << "SIGTERM with box" << 0;
    QTest::newRow("SIGTERM while the server holds a statement") << "SIGTERM, server stopped" << 0;
    QTest::newRow("hand-over to the updater") << "updater" << 6;
    QTest::newRow("another copy runs") << "second copy" << 5;
    QTest::newRow("start-up: nothing listens") << "closed port" << 2;
    QTest::newRow("start-up: the server does not answer") << "stopped server" << 2;
    QTest::newRow("lost connection while running") << "server killed" << 3;
}

void TestUnattended::exitStatus() {
    QFETCH(QString, how);
    QFETCH(int, status);
    QString address = FServer.host();
    if (how == QLatin1String("closed port"))
        address = QStringLiteral("127.0.0.1/%1").arg(ClosedPort());
    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(address, 0));
    board.setVariable(QStringLiteral("NUMORA_BOX_TIMEOUT"), QStringLiteral("1"));

    std::unique_ptr<LocalHttpServer> updateServer;
    if (how == QLatin1String("updater")) {
        QVERIFY(WriteFile(board.filePath(QStringLiteral("Vexa_Update.exe")),
                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"));
        updateServer = std::make_unique<LocalHttpServer>([](httplib::Server& s) {
            s.Get("/Update/NUMORA/NumoraV.inf",
                  [](const httplib::Request&, httplib::Response& res) {
                      res.set_content("#version=65535\r\n", "application/octet-stream");
                  });
        });
        board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), updateServer->address());
    }
    if (how == QLatin1String("SIGTERM with box")) {
        // An account that may not read the KDS rows: every refresh fails.
        const QString error =
            FServer.execSql({QStringLiteral("create or alter user clerk password 'clerk1'"),
                             QStringLiteral("grant select on os_order to clerk"),
                             QStringLiteral("grant select on oc_register to clerk"),
                             QStringLiteral("grant select on SS_Option_KDS to clerk")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        board.setVariable(QStringLiteral("NUMORA_DB_USER"), QStringLiteral("CLERK"));
        board.setVariable(QStringLiteral("NUMORA_DB_PASSWORD"), QStringLiteral("clerk1"));
        QProcessEnvironment env = board.processEnvironment();
        env.remove(QStringLiteral("NUMORA_BOX_TIMEOUT"));
        board.setProcessEnvironment(env);
    }
    if (how == QLatin1String("stopped server"))
        FServer.pause();

    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QElapsedTimer took;
    took.start();

    if (how.startsWith(QLatin1String("SIG")) || how == QLatin1String("second copy") ||
        how == QLatin1String("server killed"))
        QTRY_VERIFY_WITH_TIMEOUT(attachmentsOf(board.processId()) >= 1, 20000);

    if (how.startsWith(QLatin1String("SIG"))) {
        if (how == QLatin1String("SIGTERM with box")) {
            // The failure is logged as the box opens; without a timeout it waits.
            QTRY_VERIFY_WITH_TIMEOUT(
                todaysLog(board, QStringLiteral("NUMORA_Errlog"), QStringLiteral("DID_ERR.log"))
                    .contains(QStringLiteral("DID 데이터 로딩 실패")),
                20000);
        }
        if (how == QLatin1String("SIGTERM, server stopped")) {
            // Both attachments: the refresh has its own, and its next
            // round, within a second, waits in its statement.
            QTRY_VERIFY_WITH_TIMEOUT(attachmentsOf(board.processId()) >= 2, 20000);
            FServer.pause();
            QTest::qWait(1500);
        }
        const int signalNumber = how.startsWith(QLatin1String("SIGINT"))   ? SIGINT
                                 : how.startsWith(QLatin1String("SIGHUP")) ? SIGHUP
                                                                           : SIGTERM;
        took.restart();
        ::kill(static_cast<pid_t>(board.processId()), signalNumber);
        const bool finished = finishesWithin(board, 3000);
        FServer.resume();
        QVERIFY2(finished, "did not end within 3 s of the signal");
    } else if (how == QLatin1String("second copy")) {
        // From the same folder, as its service would start it once more.
        QProcess second;
        second.setProcessEnvironment(board.processEnvironment());
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(board.program(), {});
        QVERIFY(second.waitForStarted());
        QVERIFY(finishesWithin(second, 20000));
        QCOMPARE(second.exitCode(), status);
        QVERIFY(stopsOnSigterm(board));
        return;
    } else if (how == QLatin1String("server killed")) {
        FServer.kill();
        QVERIFY(finishesWithin(board, 30000));
    } else {
        QVERIFY(finishesWithin(board, 30000));
    }

    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), status);
    if (how == QLatin1String("stopped server")) {
        // The connect deadline, then the box's own second.
        QVERIFY2(took.elapsed() < 15000, qPrintable(QString::number(took.elapsed())));
        FServer.resume();
    }
    if (how == QLatin1String("updater"))
        QTRY_COMPARE(ReadFile(board.filePath(QStringLiteral("args"))), QByteArray("NUMORA\n"));
    if (how.startsWith(QLatin1String("SIG"))) {
        // Detached on the way out: the server holds nothing of it.
        QTRY_COMPARE(attachmentsOf(board.processId()), 0);
        QVERIFY(!todaysLog(board, QStringLiteral("NUMORA_Errlog"), QStringLiteral("DID_ERR.log"))
                     .contains(QStringLiteral("shutdown")));
    }
}

// An update server that accepts and never answers, or answers and then
// trickles a byte now and then: the check gives up, logs it as a failed
// check, and the board starts all the same.
void TestUnattended::stalledUpdateServer_data() {
    QTest::addColumn<QByteArray>("answer"); // sent at once; then a byte every 2 s
    QTest::newRow("never answers") << QByteArray();
    QTest::newRow("trickles") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n#");
}

void TestUnattended::stalledUpdateServer() {
    QFETCH(QByteArray, answer);
    QTcpServer updateServer;
    QVERIFY(updateServer.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> clients;
    connect(&updateServer, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* client = updateServer.nextPendingConnection()) {
            clients << client;
            if (!answer.isEmpty())
                client->write(answer);
        }
    });
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&] {
        for (QTcpSocket* client : clients)
            if (!answer.isEmpty())
                client->write("v");
    });
    trickle.start(2000);

    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"),
                      QStringLiteral("http://127.0.0.1:%1").arg(updateServer.serverPort()));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QElapsedTimer took;
    took.start();
    QTRY_VERIFY_WITH_TIMEOUT(attachmentsOf(board.processId()) >= 1, 30000);
    QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!clients.isEmpty());
    QVERIFY(todaysLog(board, QStringLiteral("UpdateErrLog"), QStringLiteral("_NUMORA.Log"))
                .contains(QStringLiteral("[ERROR]")));
    QVERIFY(stopsOnSigterm(board));
}

// An updater that cannot run (not a program for this system) is reported
// and logged, and this version goes on to show the board.
void TestUnattended::updaterThatCannotStart() {
    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(FServer.host(), 0));
    QVERIFY(WriteFile(board.filePath(QStringLiteral("Vexa_Update.exe")), QByteArray(64, '\x7f')));
    const auto updateServer = NewerVersionServer();
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), updateServer->address());
    board.setVariable(QStringLiteral("NUMORA_BOX_TIMEOUT"), QStringLiteral("1"));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QTRY_VERIFY_WITH_TIMEOUT(attachmentsOf(board.processId()) >= 1, 30000);
    QVERIFY(todaysLog(board, QStringLiteral("NUMORA_Errlog"), QStringLiteral("DID_ERR.log"))
                .contains(QStringLiteral("Vexa_Update.exe 파일없음")));
    QVERIFY(stopsOnSigterm(board));
}

// A small supervisor loop restarts the board on the statuses that mean "try
// again" (2 and 3). The POS server dies and comes back a little later: with
// unattended boxes the board is back by itself, no key pressed.
void TestUnattended::restartedByItsSupervisor() {
    // The supervisor runs in the board's place, with its environment.
    BoardRun loop(QStringLiteral("offscreen"));
    QVERIFY(loop.configure(FServer.host(), 0));
    const QString supervisor = loop.filePath(QStringLiteral("supervise.sh"));
    QVERIFY(WriteFile(supervisor, "#!/bin/sh\n"
                                  "trap 'kill -TERM $child; wait $child; exit 0' TERM\n"
                                  "while :; do\n"
                                  "  \"$(dirname \"$0\")/NUMORA\" & child=$!\n"
                                  "  wait $child; status=$?\n"
                                  "  echo $status >> \"$(dirname \"$0\")/statuses\"\n"
                                  "  case $status in 2|3) sleep 1 ;; *) exit $status ;; esac\n"
                                  "done\n"));
    QVERIFY(QFile::setPermissions(supervisor, QFile::permissions(supervisor) | QFile::ExeOwner));
    loop.setVariable(QStringLiteral("NUMORA_BOX_TIMEOUT"), QStringLiteral("1"));
    loop.setProgram(QStringLiteral("/bin/sh"));
    loop.setArguments({supervisor});
    const QString launchError = loop.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    // Attachments and rows read of every process but this test.
    const QString others =
        QStringLiteral("mon$remote_pid <> %1").arg(QCoreApplication::applicationPid());
    const auto boardsAttached = [&] {
        return serverCount(QStringLiteral("select count(*) n from mon$attachments where ") +
                           others);
    };
    // The board's own connection, and the refresh's from its first round.
    QTRY_VERIFY_WITH_TIMEOUT(boardsAttached() >= 1, 20000);

    FServer.kill();
    // The board's box closes by itself; it ends with 3 and start-ups fail with 2.
    QTRY_VERIFY_WITH_TIMEOUT(
        ReadFile(loop.filePath(QStringLiteral("statuses"))).startsWith("3\n2\n"), 30000);
    QVERIFY(FServer.start().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(boardsAttached() >= 1, 30000);
    // Back with its numbers: it refreshes again, reading rows once a second.
    const auto boardReads = [&] {
        return serverCount(
            QStringLiteral("select sum(r.mon$record_seq_reads + r.mon$record_idx_reads) n from "
                           "mon$attachments a join mon$record_stats r on r.mon$stat_id = "
                           "a.mon$stat_id where a.") +
            others);
    };
    const int before = boardReads();
    QTRY_VERIFY_WITH_TIMEOUT(boardReads() > before + 2, 20000);
    QVERIFY(loop.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestUnattended)
#include "test_unattended.moc"
