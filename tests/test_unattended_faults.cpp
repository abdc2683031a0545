#include "platform/text/AnsiCodec.h"
#include "support/BoardProcess.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/LocalHttpServer.h"
#include "support/NotifySocket.h"
#include "support/SilentNameServer.h"
#include "support/SmallTmpfs.h"
#include "support/TestCertificates.h"
#include "support/UpdateFixtures.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;
using namespace std::chrono_literals;

namespace {

const QString Updater = QStringLiteral("Vexa_Update.exe");
const QByteArray RecordingUpdater =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater-args.txt\"\n";

qint64 millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

bool finishesWithin(QProcess& process, int ms) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

// Sends SIGTERM as a service manager does; the milliseconds until the board
// ended with status 0, or -1 when it did not within 3 s or ended otherwise.
qint64 stopOnSigterm(QProcess& board) {
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(board.processId()), SIGTERM);
    if (!finishesWithin(board, 3000) || board.exitStatus() != QProcess::NormalExit ||
        board.exitCode() != 0)
        return -1;
    return took.elapsed();
}

QString todaysUpdateLog(const QString& folder) {
    return AnsiCodec::toUnicode(ReadFile(folder + QStringLiteral("UpdateErrLog/") +
                                         QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                                         QStringLiteral("_NUMORA.Log")));
}

// A cabinet of one updater, as the update server hands it out.
QByteArray updaterPackage(const QByteArray& updater) {
    QTemporaryDir dir;
    if (!WriteFile(dir.filePath(u"source/"_s + Updater), updater) ||
        !MakeCabinet(dir.filePath(u"UpdateV.cab"_s), dir.filePath(u"source"_s), {Updater}, true)
             .isEmpty())
        return {};
    return ReadFile(dir.filePath(u"UpdateV.cab"_s));
}

// An update server that offers a version newer than any build and its
// package, or a signed release of them; it counts the requests that reach
// it. The package can also trickle a byte every half second.
class NewerVersionServer {
public:
    NewerVersionServer(const QByteArray& package, const LocalHttpServer::Tls* tls = nullptr,
                       bool trickleBytes = false)
        : NewerVersionServer(SignedRelease{"#version=65535\r\n", {}, package, {}, {}}, tls,
                             trickleBytes) {}
    NewerVersionServer(const SignedRelease& release, const LocalHttpServer::Tls* tls,
                       bool trickleBytes = false)
        : FRelease(release), FTrickle(trickleBytes) {
        const auto routes = [this](httplib::Server& s) {
            s.Get("/Update/NUMORA/NumoraV.inf", [this](const httplib::Request&,
                                                       httplib::Response& res) {
                ++FRequests;
                res.set_content(FRelease.versionFile.toStdString(), "application/octet-stream");
            });
            s.Get("/Update/NUMORA/NumoraV.inf.sig",
                  [this](const httplib::Request&, httplib::Response& res) {
                      ++FRequests;
                      res.set_content(FRelease.versionSignature.toStdString(),
                                      "application/octet-stream");
                  });
            s.Get("/Update/VexaUpdate/UpdateV.cab", [this](const httplib::Request&,
                                                           httplib::Response& res) {
                ++FRequests;
                ++FPackageRequests;
                if (FTrickle)
                    trickle(res);
                else
                    res.set_content(FRelease.package.toStdString(), "application/octet-stream");
            });
            s.Get("/Update/VexaUpdate/UpdateV.cab.sig",
                  [this](const httplib::Request&, httplib::Response& res) {
                      ++FRequests;
                      res.set_content(FRelease.packageSignature.toStdString(),
                                      "application/octet-stream");
                  });
        };
        FHttp = tls ? std::make_unique<LocalHttpServer>(routes, *tls)
                    : std::make_unique<LocalHttpServer>(routes);
    }
    ~NewerVersionServer() {
        FReleased = true;
        FHttp.reset();
    }

    QString address() const { return FHttp->address(); }
    int requests() const { return FRequests; }
    int packageRequests() const { return FPackageRequests; }

private:
    void trickle(httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](size_t, httplib::DataSink& sink) {
                                             for (int i = 0; i < 10 && !FReleased; ++i)
                                                 std::this_thread::sleep_for(50ms);
                                             sink.write("M", 1);
                                             return !FReleased;
                                         });
    }

    SignedRelease FRelease;
    bool FTrickle;
    std::atomic<int> FRequests = 0;
    std::atomic<int> FPackageRequests = 0;
    std::atomic<bool> FReleased = false;
    std::unique_ptr<LocalHttpServer> FHttp;
};

} // namespace

// The real program against faults around it that a counter PC meets: a name
// server that never answers, a stop during a download, a kill or a power cut
// while the updater is unpacked, a full disk, an update server over https.
class TestUnattendedFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void nameServerThatNeverAnswers_data();
    void nameServerThatNeverAnswers();
    void stopDuringTricklingDownload();
    void killWhileTheUpdaterIsUnpacked();
    void fullDiskLeavesTheIniFilesAsTheyWere();
    void updateOverHttps_data();
    void updateOverHttps();

private:
    FirebirdServer FServer;
};

void TestUnattendedFaults::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The update server's name is asked of a name server that never answers
// (glibc would wait 30 s for it): the check gives up within its deadline,
// and a stop signal during it ends the program at once.
void TestUnattendedFaults::nameServerThatNeverAnswers_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("the board is on the screen within 5 s") << false;
    QTest::newRow("SIGTERM during the check ends it within 3 s") << true;
}

void TestUnattendedFaults::nameServerThatNeverAnswers() {
    QFETCH(bool, stop);
    const SilentNameServer nameServer;
    if (!nameServer.error().isEmpty())
        QSKIP(qPrintable(nameServer.error()));
    NotifySocket notify;
    QVERIFY(notify.isOpen());
    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"),
                      QStringLiteral("http://update.numora.test:8080"));
    board.setVariable(QStringLiteral("NOTIFY_SOCKET"), notify.name());
    board.bindMount(nameServer.resolvConf(), QStringLiteral("/etc/resolv.conf"));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    QTRY_VERIFY_WITH_TIMEOUT(nameServer.queries() > 0, 20000);
    if (stop) {
        const qint64 took = stopOnSigterm(board);
        QVERIFY2(took >= 0, "did not end with 0 within 3 s of SIGTERM");
        qInfo("SIGTERM during the check: ended with 0 after %lld ms", took);
        QCOMPARE(notify.count(QStringLiteral("READY=1")), 0);
        // Given up, not failed: no entry in the update log.
        QCOMPARE(todaysUpdateLog(board.folder()), QString());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("READY=1")), 1, 30000);
    const qint64 shownAfter = millisecondsSince(nameServer.firstQuery());
    qInfo("board shown %lld ms after the first name query", shownAfter);
    QVERIFY2(shownAfter < 5000, qPrintable(QString::number(shownAfter)));
    QVERIFY(todaysUpdateLog(board.folder()).contains(QStringLiteral("[ERROR] 업데이트 체크 500")));
    QVERIFY(stopOnSigterm(board) >= 0);
}

// SIGTERM while the package trickles in (a server that sends a byte every
// half second would hold a download for its 120 s): the program ends with 0
// within 3 s, with no report and no part of the package left.
void TestUnattendedFaults::stopDuringTricklingDownload() {
    const NewerVersionServer server(QByteArray(), nullptr, true);
    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), server.address());
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QTRY_COMPARE_WITH_TIMEOUT(server.packageRequests(), 1, 20000);
    QTest::qWait(1500); // a few bytes in

    const qint64 took = stopOnSigterm(board);

    QVERIFY2(took >= 0, "did not end with 0 within 3 s of SIGTERM");
    qInfo("SIGTERM during the download: ended with 0 after %lld ms", took);
    const QStringList left = FolderContents(board.folder());
    QVERIFY2(left.filter(QRegularExpression(u"UpdateV|Vexa|\\.part|Errlog"_s)).isEmpty(),
             qPrintable(left.join(u' ')));
}

// The board killed while it unpacks the updater (a power cut, the service
// manager's kill): no part of the updater is ever left under its name, and
// the next start fetches the package again and runs a whole updater.
void TestUnattendedFaults::killWhileTheUpdaterIsUnpacked() {
    // Large enough that unpacking and flushing it take a while.
    const QByteArray updater = RecordingUpdater + '#' + QByteArray(150 << 20, 'x') + '\n';
    const NewerVersionServer server(updaterPackage(updater));
    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), server.address());
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    // Killed once the first megabyte of the updater is written, under
    // whatever name it is written.
    const QString whole = board.filePath(Updater);
    const QString part = board.filePath(QStringLiteral(".Vexa_Update.exe.part"));
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(part).size() < (1 << 20) && QFileInfo(whole).size() < (1 << 20) &&
           waited.elapsed() < 60000 && board.state() == QProcess::Running)
        std::this_thread::sleep_for(1ms);
    QVERIFY2(board.state() == QProcess::Running, "the board ended before it unpacked");
    ::kill(static_cast<pid_t>(board.processId()), SIGKILL);
    QVERIFY(finishesWithin(board, 10000));
    QCOMPARE(server.packageRequests(), 1);
    const qint64 left = QFileInfo(whole).size();
    QVERIFY2(!QFileInfo::exists(whole) || left == updater.size(),
             qPrintable(QStringLiteral("%1 of %2 bytes of the updater left under its name")
                            .arg(left)
                            .arg(updater.size())));

    QVERIFY(board.launch().isEmpty());

    QVERIFY(finishesWithin(board, 120000));
    QCOMPARE(board.exitCode(), 6);
    QTRY_COMPARE(ReadFile(board.filePath(QStringLiteral("updater-args.txt"))),
                 QByteArray("NUMORA\n"));
    QCOMPARE(QFileInfo(whole).size(), updater.size());
    QCOMPARE(server.packageRequests(), 2);
}

// A full disk: every write of a start (the keys that a seed lacks, the
// error log) fails, and the ini files stay byte for byte; the board shows
// all the same.
void TestUnattendedFaults::fullDiskLeavesTheIniFilesAsTheyWere() {
    const SmallTmpfs disk(QFileInfo(QStringLiteral(NUMORA_BINARY)).size() + (1 << 20));
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    const QString program = CopyProgram(disk.path(), QStringLiteral("NUMORA"));
    QVERIFY(!program.isEmpty());
    // A seed: the layout and one text, the rest written back at the start.
    const QByteArray option = "[DID]\r\nDISPLAY_SETTING=0\r\nTITLE_MAIN=" +
                              AnsiCodec::fromUnicode(QStringLiteral("주문번호/ORDER NO.")) + "\r\n";
    const QByteArray config = "[SERVER]\r\nSERVER_IP_NAME=" + FServer.host().toUtf8() + "\r\n";
    QVERIFY(WriteFile(disk.path() + u"Option.Ini"_s, option));
    QVERIFY(WriteFile(disk.path() + u"Config.Ini"_s, config));
    QVERIFY(disk.fill());
    NotifySocket notify;
    BoardRun board(QStringLiteral("offscreen"));
    board.setProgram(program);
    board.setVariable(QStringLiteral("NOTIFY_SOCKET"), notify.name());
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("READY=1")), 1, 30000);
    QVERIFY(stopOnSigterm(board) >= 0);

    QCOMPARE(ReadFile(disk.path() + u"Option.Ini"_s), option);
    QCOMPARE(ReadFile(disk.path() + u"Config.Ini"_s), config);
    const QStringList left = FolderContents(disk.path());
    QVERIFY2(left.filter(QStringLiteral(".part")).isEmpty(), qPrintable(left.join(u' ')));
}

// NUMORA_UPDATE_URL over https, checked against the system's certificate
// store. The store of a site that trusts its own authority is the system's
// bundle with that authority added, bind-mounted over the system's for the
// program alone. The package is signed as well (NUMORA_UPDATE_KEY).
void TestUnattendedFaults::updateOverHttps_data() {
    QTest::addColumn<bool>("selfSigned");
    QTest::newRow("certificate of an authority the store knows") << false;
    QTest::newRow("self-signed certificate is refused") << true;
}

void TestUnattendedFaults::updateOverHttps() {
    QFETCH(bool, selfSigned);
    const TestCertificates certificates;
    QVERIFY2(certificates.error().isEmpty(), qPrintable(certificates.error()));
    QTemporaryDir keys;
    const SigningKey key = MakeSigningKey(keys.filePath(u"update.pem"_s));
    QVERIFY2(key.error.isEmpty(), qPrintable(key.error));
    const SignedRelease release =
        SignRelease(key.privateKey, 65535, updaterPackage(RecordingUpdater));
    QVERIFY2(release.error.isEmpty(), qPrintable(release.error));
    const LocalHttpServer::Tls tls =
        selfSigned ? certificates.selfSigned() : certificates.signedByAuthority();
    const NewerVersionServer server(release, &tls);
    QVERIFY(server.address().startsWith(u"https://"_s));

    NotifySocket notify;
    BoardRun board(QStringLiteral("offscreen"));
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_UPDATE_URL"), server.address());
    board.setVariable(QStringLiteral("NUMORA_UPDATE_KEY"), QString::fromLatin1(key.publicText));
    board.setVariable(QStringLiteral("NOTIFY_SOCKET"), notify.name());
    board.bindMount(certificates.bundle(), TestCertificates::systemBundle());
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    if (!selfSigned) {
        QVERIFY(finishesWithin(board, 60000));
        QCOMPARE(board.exitCode(), 6);
        QTRY_COMPARE(ReadFile(board.filePath(QStringLiteral("updater-args.txt"))),
                     QByteArray("NUMORA\n"));
        QCOMPARE(server.requests(), 4); // version file, package, their signatures
        return;
    }
    // Refused before a request was made; the board starts.
    QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("READY=1")), 1, 30000);
    QCOMPARE(server.requests(), 0);
    QVERIFY(todaysUpdateLog(board.folder()).contains(QStringLiteral("[ERROR] 업데이트 체크 500")));
    QVERIFY(!QFileInfo::exists(board.filePath(Updater)));
    QVERIFY(stopOnSigterm(board) >= 0);
}

QTEST_GUILESS_MAIN(TestUnattendedFaults)
#include "test_unattended_faults.moc"
