#include "platform/text/AnsiCodec.h"
#include "support/BoardProcess.h"
#include "support/FullBacklogListener.h"
#include "support/LocalHttpServer.h"
#include "support/UpdateFixtures.h"
#include "update/FileVersionNumber.h"
#include "update/UpdateCheck.h"
#include "update/UpdateLog.h"

#include <QDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace numora;
using namespace numora::test;

namespace {

// Used both to register the handler and to build the address asked for, so the two cannot drift
// apart.
const QString VersionPath = QStringLiteral("/Update/NUMORA/NumoraV.inf");

// Month, day, hour, minute, second and millisecond all need padding with zeros, so a missing zero
// shows in the log's file name "20260304" or its heading "05:06:07.089".
QDateTime fixedNow() {
    return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
}

// The version file server: answers the version path with a fixed body, to
// a request that asks for a persistent connection as the check does.
std::function<void(httplib::Server&)> offering(const QByteArray& body) {
    // Both lambdas copy the body, because the handler runs later, when the caller's temporary is
    // gone.
    return [body](httplib::Server& s) {
        s.Get(VersionPath.toStdString(),
              [body](const httplib::Request& req, httplib::Response& res) {
                  // A request without these headers gets a 400. The check then fails and logs,
                  // which the tests notice through the log folder even where they expect no newer
                  // version.
                  if (req.get_header_value("Connection") != "keep-alive" ||
                      req.get_header_value("Keep-Alive") != "3000") {
                      res.status = 400;
                      return;
                  }
                  res.set_content(body.toStdString(), "application/octet-stream");
              });
    };
}

// Answers one connection on 127.0.0.1 with fixed bytes, whatever was asked:
// for answers that no well-behaved server library would send.
class RawAnswer {
public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns. If a socket call fails, the port stays 0 and no thread is started.
    explicit RawAnswer(const QByteArray& answer) {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port lets the system choose a free one; getsockname() then writes the chosen
        // port back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListener < 0 ||
            ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FListener, 1) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
        // Captures its own copy of the answer, since the constructor's argument may be gone by the
        // time a client connects.
        FThread = std::thread([this, answer] {
            const int client = ::accept(FListener, nullptr, nullptr);
            if (client < 0)
                return;
            QByteArray request;
            char buffer[4096];
            // Reads up to the blank line that ends the request's headers. Closing with unread
            // bytes could reset the connection and lose the answer on its way.
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // 0 means that the client closed its side, a negative value an error; either ends
                // the wait for more.
                if (got <= 0)
                    break;
                request.append(buffer, got);
            }
            ::send(client, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    // Most rows never connect, so the thread may still sit in accept(). It is woken, then joined,
    // and the descriptor is closed last, as the thread uses it until it ends.
    ~RawAnswer() {
        ::shutdown(FListener, SHUT_RDWR); // wakes a waiting accept
        if (FThread.joinable())
            FThread.join();
        ::close(FListener);
    }
    // The thread works through this object's address and descriptor, so a copy would close a
    // socket that is still in use.
    RawAnswer(const RawAnswer&) = delete;
    RawAnswer& operator=(const RawAnswer&) = delete;

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

private:
    int FListener = -1;
    int FPort = 0;
    std::thread FThread;
};

} // namespace

// Each test that runs a check makes its own program folder and server, so no row sees another
// row's log or version file.
class TestUpdateCheck : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void fileVersionNumber_data();
    void fileVersionNumber();
    void comparesSecondNumberWithOfferedVersion_data();
    void comparesSecondNumberWithOfferedVersion();
    void programWithoutVersionIsNeverOutdated_data();
    void programWithoutVersionIsNeverOutdated();
    void failedCheckIsLogged_data();
    void failedCheckIsLogged();
    void logEntriesOfOneMillisecondShareASection();
};

// Runs after every row, also a failed one, so a fixed time does not reach the next test. A null
// clock removes the fixed one.
void TestUpdateCheck::cleanup() {
    SetUpdateLogClock(nullptr);
}

// The expected text is the second of the four version numbers, or empty when the file gives none.
void TestUpdateCheck::fileVersionNumber_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1.7.0.0") << "versioned 1.7.0.0"
                             << "7";
    QTest::newRow("3.0.2.1") << "versioned 3.0.2.1"
                             << "0";
    QTest::newRow("found by its segment alone") << "sectionless 1.7.0.0"
                                                << "7";
    // The number is cut to its low 16 bits: 65544 - 65536 = 8.
    QTest::newRow("b above 16 bits") << "versioned 1.65544.0.0"
                                     << "8";
    QTest::newRow("no note") << "unversioned"
                             << "";
    QTest::newRow("not an ELF file") << "text"
                                     << "";
    QTest::newRow("empty file") << "empty"
                                << "";
    QTest::newRow("missing file") << "missing"
                                  << "";
}

// The kind says how the file is made. "missing" matches no branch, so the path stays without a
// file.
void TestUpdateCheck::fileVersionNumber() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NUMORA"));
    const bool sectionless = kind.startsWith(QStringLiteral("sectionless "));
    if (sectionless || kind.startsWith(QStringLiteral("versioned "))) {
        const QStringList n = kind.section(u' ', 1).split(u'.');
        QCOMPARE(
            WriteVersionedProgram(path, n[0].toUInt(), n[1].toUInt(), n[2].toUInt(), n[3].toUInt()),
            QString());
    }
    if (sectionless) {
        // No section headers (e_shnum = 0): only the note segment is left.
        QByteArray bytes = ReadFile(path);
        // Offset 60 is where a 64-bit ELF header keeps this two-byte count.
        bytes[60] = bytes[61] = '\0';
        QVERIFY(WriteFile(path, bytes));
    } else if (kind == QStringLiteral("unversioned")) {
        QCOMPARE(WriteUnversionedProgram(path), QString());
    } else if (kind == QStringLiteral("text")) {
        QVERIFY(WriteFile(path, "#!/bin/sh\nexit 0\n"));
    } else if (kind == QStringLiteral("empty")) {
        QVERIFY(WriteFile(path, QByteArray()));
    }

    QCOMPARE(GetFileVersionNumber(path), expected);
}

// The program is 1.7 in all rows but one, so an offer counts as newer from 8 on.
void TestUpdateCheck::comparesSecondNumberWithOfferedVersion_data() {
    QTest::addColumn<uint>("major");
    QTest::addColumn<uint>("minor");
    QTest::addColumn<QByteArray>("versionFile");
    QTest::addColumn<bool>("newer");

    // Blanks, tabs and line ends around the line are dropped before the number is read.
    QTest::newRow("8 with blanks around the line")
        << 1u << 7u << QByteArray("  #version=8 \t\r\n") << true;
    QTest::newRow("7 is not newer") << 1u << 7u << QByteArray("#version=7\r\n") << false;
    QTest::newRow("6 is older") << 1u << 7u << QByteArray("#version=6\r\n") << false;
    QTest::newRow("blanks after the marker") << 1u << 7u << QByteArray("#version= 8") << true;
    // The later line wins even though it is lower: 5 replaces 9, and 5 is not above 7.
    QTest::newRow("last marker counts, lower")
        << 1u << 7u << QByteArray("#version=9\r\nname=x\r\n#version=5\r\n") << false;
    QTest::newRow("last marker counts, higher")
        << 1u << 7u << QByteArray("#version=5\n#version=9\n") << true;
    QTest::newRow("marker in capitals ignored")
        << 1u << 7u << QByteArray("#VERSION=9\r\n") << false;
    // 1 is above the second number 0; the first number 3 plays no part, or the offer would look
    // older.
    QTest::newRow("only the second number counts")
        << 3u << 0u << QByteArray("#version=1\r\n") << true;
    // Without a split at the lone CR the marker would stand in the middle of one long line.
    QTest::newRow("lone CR ends lines")
        << 1u << 7u << QByteArray("[NUMORA]\r#version=8\rend") << true;
    // The whole rest of the line must be a number: "8a" is not read as 8, which would be newer
    // than 7.
    QTest::newRow("not a number") << 1u << 7u << QByteArray("#version=8a\r\n") << false;
    QTest::newRow("no marker") << 1u << 7u << QByteArray("version=9\r\n") << false;
    QTest::newRow("empty file") << 1u << 7u << QByteArray() << false;
}

void TestUpdateCheck::comparesSecondNumberWithOfferedVersion() {
    QFETCH(uint, major);
    QFETCH(uint, minor);
    QFETCH(QByteArray, versionFile);
    QFETCH(bool, newer);
    // The check reads the version of the file named NUMORA in this folder, so that file must be
    // written before the check runs.
    const TempProgramFolder program;
    QCOMPARE(WriteVersionedProgram(program.file(QStringLiteral("NUMORA")), major, minor, 0, 0),
             QString());
    const LocalHttpServer server(offering(versionFile));

    QCOMPARE(CheckForUpdate(server.address() + VersionPath), newer);
    // A check that got its answer writes no log.
    QVERIFY(!QDir(program.file(QStringLiteral("UpdateErrLog"))).exists());
}

void TestUpdateCheck::programWithoutVersionIsNeverOutdated_data() {
    QTest::addColumn<bool>("present");
    QTest::newRow("no program file") << false;
    QTest::newRow("program file without note") << true;
}

void TestUpdateCheck::programWithoutVersionIsNeverOutdated() {
    QFETCH(bool, present);
    const TempProgramFolder program;
    if (present)
        QCOMPARE(WriteUnversionedProgram(program.file(QStringLiteral("NUMORA"))), QString());
    // 9 would be newer than any version used in these tests with a readable number up to 8, so the
    // false result comes from the program's missing version.
    const LocalHttpServer server(offering("#version=9\r\n"));

    QVERIFY(!CheckForUpdate(server.address() + VersionPath));
    // Not for want of an answer: the check got one and logged nothing.
    QVERIFY(!QDir(program.file(QStringLiteral("UpdateErrLog"))).exists());
}

// "server" picks how the answer goes wrong, and "entry" is the text expected after "Log=".
void TestUpdateCheck::failedCheckIsLogged_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("entry");

    QTest::newRow("404") << "404"
                         << "[ERROR] 업데이트 체크 404 Not Found";
    QTest::newRow("503") << "503"
                         << "[ERROR] 업데이트 체크 503 Service Unavailable";
    // With no answer there is no reason phrase either: the entry says 500 and ends in a blank.
    QTest::newRow("nothing listening") << "none"
                                       << "[ERROR] 업데이트 체크 500 ";
    QTest::newRow("never accepting") << "full backlog"
                                     << "[ERROR] 업데이트 체크 500 ";
    QTest::newRow("500 with a body over the cap")
        << "500 large"
        << "[ERROR] 업데이트 체크 500 Internal Server Error";
    // The bare CRs turn into blanks, so text from the server cannot begin a heading or a key of
    // its own in the log.
    QTest::newRow("reason phrase with bare CRs")
        << "raw"
        << "[ERROR] 업데이트 체크 404 Not [2099-01-01 00:00:00.000] Log=injected";
    // 100 bytes are announced and 3 arrive, which leaves the 97 in the message.
    QTest::newRow("broken answer")
        << "broken"
        << "[ERROR] HTTPMethod Exception transfer closed with 97 bytes remaining to read";
}

void TestUpdateCheck::failedCheckIsLogged() {
    QFETCH(QString, server);
    QFETCH(QString, entry);
    const TempProgramFolder program;
    QCOMPARE(WriteVersionedProgram(program.file(QStringLiteral("NUMORA")), 1, 7, 0, 0), QString());
    // Moves the shared configuration off its usual file first; otherwise the last check could not
    // tell a restored name from an untouched one.
    DM->MainConfig.use(QStringLiteral("Option.Ini"));
    SetUpdateLogClock(&fixedNow);

    const LocalHttpServer http([server](httplib::Server& s) {
        s.Get(VersionPath.toStdString(), [server](const httplib::Request&, httplib::Response& res) {
            if (server == QStringLiteral("broken")) {
                // Announces 100 bytes, sends three and then returns false, which makes the server
                // drop the connection in the middle of the body.
                res.set_content_provider(100, "application/octet-stream",
                                         [](size_t, size_t, httplib::DataSink& sink) {
                                             sink.write("abc", 3);
                                             return false;
                                         });
                return;
            }
            // The first word is the status, so "500 large" gives 500. Rows without a number here
            // use another address and do not reach this handler.
            res.status = server.section(u' ', 0, 0).toInt();
            if (server.endsWith(QStringLiteral(" large")))
                res.set_content(std::string(2 << 20, 'x'), "text/plain");
            else
                res.set_content("#version=9", "application/octet-stream");
        });
    });
    // Created for every row but addressed by one, like the raw server below; an unused one simply
    // waits until the row ends.
    const FullBacklogListener neverAccepting;
    QString address = http.address();
    if (server == QStringLiteral("none"))
        address = QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort());
    const RawAnswer raw("HTTP/1.1 404 Not\r[2099-01-01 00:00:00.000]\rLog=injected\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
    if (server == QStringLiteral("raw"))
        address = raw.address();
    if (server == QStringLiteral("full backlog")) {
        // The row is meaningful only while the queue is full, as a connection that still fits in
        // would fail in another way.
        QVERIFY(neverAccepting.saturated());
        address = QStringLiteral("http://127.0.0.1:%1").arg(neverAccepting.port());
    }

    QVERIFY(!CheckForUpdate(address + VersionPath));

    // The file's bytes, as a reader of the profile trims the entry's closing blank.
    QCOMPARE(ReadFile(program.file(QStringLiteral("UpdateErrLog/20260304_NUMORA.Log"))),
             QByteArray("[2026-03-04 05:06:07.089]\r\nLog=") + AnsiCodec::fromUnicode(entry) +
                 QByteArray("\r\n"));
    // The log gives the shared configuration back to "Config.Ini".
    QCOMPARE(DM->MainConfig.FilePath(), program.path());
    QCOMPARE(DM->MainConfig.FileName(), QStringLiteral("Config.Ini"));
}

// Equal times give equal headings, and both entries use the key "Log". The second therefore
// replaces the first, and the file ends up with one section and one line.
void TestUpdateCheck::logEntriesOfOneMillisecondShareASection() {
    const TempProgramFolder program;
    SetUpdateLogClock(&fixedNow);

    WriteUpdateLog(QStringLiteral("[ERROR] 업데이트 체크 404 Not Found"));
    WriteUpdateLog(QStringLiteral("[ERROR] 업데이트 체크 500 "));

    const QByteArray file =
        ReadFile(program.file(QStringLiteral("UpdateErrLog/20260304_NUMORA.Log")));
    // Compares the whole file, so a remnant of the 404 entry or a second heading would fail the
    // test.
    QCOMPARE(file, QByteArray("[2026-03-04 05:06:07.089]\r\nLog=") +
                       AnsiCodec::fromUnicode(QStringLiteral("[ERROR] 업데이트 체크 500 ")) +
                       QByteArray("\r\n"));
    QCOMPARE(DM->MainConfig.FileName(), QStringLiteral("Config.Ini"));
}

// Runs without a GUI application, so the tests here need no display.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
