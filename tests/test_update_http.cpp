/*
 * Runs HttpClient against servers on this machine and checks what its Response says after a good
 * answer and after several kinds of failure. A test gives a LocalHttpServer handlers that decide
 * how the server behaves, or uses a port that accepts nothing, then calls get() and looks at the
 * result. Two facts are kept apart: answered means a status line came in, completed() that the
 * whole answer did. get() blocks the test, so a handler that stalls waits on an atomic flag, which
 * the test must raise once get() is back.
 */
#include "platform/net/HttpClient.h"
#include "support/BoardProcess.h"
#include "support/FullBacklogListener.h"
#include "support/LocalHttpServer.h"
#include "support/TestCertificates.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;
using namespace std::chrono_literals;

// Qt Test finds the private slots through the meta-object and runs them in the order declared
// here. A slot ending in _data is not a test itself: it fills the table for the slot of the same
// name without the suffix, which then runs once per row.
class TestUpdateHttp : public QObject {
    Q_OBJECT

private slots:
    void answerCarriesStatusReasonAndBody_data();
    void answerCarriesStatusReasonAndBody();
    void sendsTheExtraHeaders();
    void noAnswerCountsAsStatus500();
    void serverThatNeverAcceptsGivesUpAtConnectTimeout();
    void answerBrokenAfterStatusLineIsAFailure();
    void idleTimeoutAbortsAStallButNotASlowSteadyAnswer();
    void answerLargerThanTheLimitIsAFailure();
    void abandonedRequestEndsAtOnce();
    void httpsServerMustBeVouchedForByTheSystemStore_data();
    void httpsServerMustBeVouchedForByTheSystemStore();
};

void TestUpdateHttp::answerCarriesStatusReasonAndBody_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // The two error statuses are there because an answer of 404 or 503 still counts as a completed
    // request; judging the status is left to the caller.
    QTest::newRow("ok") << 200 << "OK";
    QTest::newRow("not found") << 404 << "Not Found";
    QTest::newRow("unavailable") << 503 << "Service Unavailable";
}

void TestUpdateHttp::answerCarriesStatusReasonAndBody() {
    QFETCH(int, status);
    QFETCH(QString, reason);
    LocalHttpServer server([status](httplib::Server& s) {
        s.Get("/file", [status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            // The line break inside the body would show any conversion of line ends: all 18 bytes
            // must come back unchanged.
            res.set_content("line one\r\nline two", "application/octet-stream");
        });
    });

    const HttpClient::Response response = HttpClient().get(server.address() + u"/file"_s);

    QVERIFY2(response.completed(), qPrintable(response.error));
    QVERIFY(response.answered);
    QCOMPARE(response.status, status);
    QCOMPARE(response.reason, reason);
    // For the row "not found" this expects "HTTP/1.1 404 Not Found", the line without its closing
    // line break.
    QCOMPARE(response.statusLine, QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(reason));
    QCOMPARE(response.body, QByteArray("line one\r\nline two"));
}

void TestUpdateHttp::sendsTheExtraHeaders() {
    std::string connection;
    std::string keepAlive;
    LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
            // The handler fills the test's own strings while get() is waiting, so they may be read
            // only after get() has returned.
            connection = req.get_header_value("Connection");
            keepAlive = req.get_header_value("Keep-Alive");
            res.set_content("x", "application/octet-stream");
        });
    });
    HttpClient client;
    // An entry is a whole header line, name and value together. The server splits it at the colon,
    // which is why the values compared below have no leading blank.
    client.setHeaders({"Connection: keep-alive", "Keep-Alive: 3000"});

    // Checked first, because a request that never reached the handler would leave both strings
    // empty and the comparisons would point at the wrong cause.
    QVERIFY(client.get(server.address() + u"/file"_s).completed());
    QCOMPARE(connection, std::string("keep-alive"));
    QCOMPARE(keepAlive, std::string("3000"));
}

void TestUpdateHttp::noAnswerCountsAsStatus500() {
    const int port = ClosedPort();
    QVERIFY(port > 0);

    const HttpClient::Response response =
        HttpClient().get(QStringLiteral("http://127.0.0.1:%1/file").arg(port));

    // A status of 500 alone does not tell a silent server from one that really answered 500;
    // answered does, and so does the empty reason.
    QVERIFY(!response.answered);
    QCOMPARE(response.status, 500L);
    QCOMPARE(response.reason, QString());
    QVERIFY(!response.error.isEmpty());
}

void TestUpdateHttp::serverThatNeverAcceptsGivesUpAtConnectTimeout() {
    const FullBacklogListener listener;
    // Without a full backlog the system would complete the connection by itself, and the test
    // would measure the wait for an answer instead of the connect time-out.
    QVERIFY(listener.saturated());
    HttpClient client;
    client.setConnectTimeoutMs(500);

    const HttpClient::Response response =
        client.get(QStringLiteral("http://127.0.0.1:%1/file").arg(listener.port()));

    QVERIFY(!response.answered);
    QCOMPARE(response.status, 500L);
    // curl words a connect time-out either "Timeout was reached" or
    // "Connection timeout after N ms", depending on where the wait ended.
    QVERIFY2(response.error.contains(QStringLiteral("timeout"), Qt::CaseInsensitive),
             qPrintable(response.error));
}

void TestUpdateHttp::answerBrokenAfterStatusLineIsAFailure() {
    LocalHttpServer server([](httplib::Server& s) {
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            // Announces 100 bytes, sends 3 and drops the connection.
            res.set_content_provider(100, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write("abc", 3);
                                         // Returning false makes httplib give the answer up, so
                                         // the connection ends with 97 of the 100 announced bytes
                                         // still owed.
                                         return false;
                                     });
        });
    });

    const HttpClient::Response response = HttpClient().get(server.address() + u"/file"_s);

    QVERIFY(response.answered);
    // The status line did arrive, so the real status stays and is not replaced by 500. A caller
    // that looks at the status alone would take this broken answer for a good one.
    QCOMPARE(response.status, 200L);
    QVERIFY(!response.completed());
    QVERIFY2(response.error.contains(QStringLiteral("97 bytes remaining")),
             qPrintable(response.error));
}

void TestUpdateHttp::idleTimeoutAbortsAStallButNotASlowSteadyAnswer() {
    // Declared before the server, whose handlers hold a reference to it, so that it is destroyed
    // after the server.
    std::atomic<bool> released = false;
    LocalHttpServer server([&released](httplib::Server& s) {
        // One piece every 300 ms for 3 s: slow, but never silent for 1 s.
        s.Get("/steady", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 // offset is the number of bytes sent so far. With
                                                 // one byte per piece, the tenth piece brings it to
                                                 // 10 and the answer is closed properly.
                                                 if (offset >= 10) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::this_thread::sleep_for(300ms);
                                                 sink.write("x", 1);
                                                 return true;
                                             });
        });
        // One piece, then silence until the test is over.
        s.Get("/stall", [&released](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [&released](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     sink.write("first", 5);
                                                     return true;
                                                 }
                                                 // The second call comes with offset 5 and stays
                                                 // here, leaving the connection open but silent.
                                                 while (!released)
                                                     std::this_thread::sleep_for(50ms);
                                                 return false;
                                             });
        });
    });
    HttpClient client;
    // The steady answer takes about 3 s in all, three times this limit, so it can only pass if the
    // time starts anew whenever data arrives.
    client.setIdleTimeoutMs(1000);

    const HttpClient::Response steady = client.get(server.address() + u"/steady"_s);
    const HttpClient::Response stalled = client.get(server.address() + u"/stall"_s);
    // Raised before the checks, because a failed check leaves the function at once and the handler
    // would loop on with nobody to release it.
    released = true;

    QVERIFY2(steady.completed(), qPrintable(steady.error));
    QCOMPARE(steady.body, QByteArray(10, 'x'));
    QVERIFY(!stalled.completed());
    // What arrived before the stall stays in the body, so a body that is not empty is no proof of
    // a complete answer.
    QCOMPARE(stalled.body, QByteArray("first"));
    QCOMPARE(stalled.error, QStringLiteral("Read timed out: no data received for 1000 ms."));
}

void TestUpdateHttp::answerLargerThanTheLimitIsAFailure() {
    LocalHttpServer server([](httplib::Server& s) {
        s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'x'), "application/octet-stream");
        });
    });
    HttpClient client;
    // The handler sends 5000 bytes, 904 more than allowed here.
    client.setMaxBodyBytes(4096);

    const HttpClient::Response response = client.get(server.address() + u"/file"_s);

    QVERIFY(!response.completed());
    QCOMPARE(response.error, QStringLiteral("The answer is larger than 4096 bytes."));
}

// A caller that is ending (a stop signal) gives a request up within a
// tenth of a second, whatever the server does; a server that stalls would
// otherwise hold it for the whole idle time.
void TestUpdateHttp::abandonedRequestEndsAtOnce() {
    std::atomic<bool> released = false;
    LocalHttpServer server([&released](httplib::Server& s) {
        s.Get("/stall", [&released](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [&released](size_t, httplib::DataSink& sink) {
                                                 sink.write("x", 1);
                                                 while (!released)
                                                     std::this_thread::sleep_for(50ms);
                                                 return false;
                                             });
        });
    });
    // Started before the request, so the time measured covers connecting as well as waiting.
    QElapsedTimer sinceStart;
    sinceStart.start();
    HttpClient client;
    // Far longer than the test may take: if the request ends in time, the idle limit cannot have
    // been the reason.
    client.setIdleTimeoutMs(60000);
    // Turns true half a second after the start and stays true, so it does not matter at which
    // moment the client asks.
    client.setAbandon([&sinceStart] { return sinceStart.elapsed() >= 500; });

    const HttpClient::Response response = client.get(server.address() + u"/stall"_s);
    const qint64 took = sinceStart.elapsed();
    released = true;

    QVERIFY(response.abandoned);
    QVERIFY(!response.completed());
    // 500 ms until the caller gives up, a tenth of a second for the client to notice, and another
    // 100 ms of slack.
    QVERIFY2(took < 700, qPrintable(QString::number(took)));
}

// https is spoken with the system's certificate store: a server whose
// certificate it does not vouch for is refused before anything is asked.
// (A server that a site's authority vouches for is the end-to-end test's:
// it extends the store in a mount namespace of the program's own.)
void TestUpdateHttp::httpsServerMustBeVouchedForByTheSystemStore_data() {
    QTest::addColumn<bool>("selfSigned");
    QTest::newRow("self-signed certificate") << true;
    QTest::newRow("signed by an authority the store does not know") << false;
}

void TestUpdateHttp::httpsServerMustBeVouchedForByTheSystemStore() {
    QFETCH(bool, selfSigned);
    const TestCertificates certificates;
    // Checked first, since a server without a usable certificate would fail for a reason this test
    // is not about.
    QVERIFY2(certificates.error().isEmpty(), qPrintable(certificates.error()));
    std::atomic<int> requests = 0;
    LocalHttpServer server(
        [&requests](httplib::Server& s) {
            s.Get("/file", [&requests](const httplib::Request&, httplib::Response& res) {
                ++requests;
                res.set_content("x", "application/octet-stream");
            });
        },
        selfSigned ? certificates.selfSigned() : certificates.signedByAuthority());
    // A server that did not start would also leave the request unanswered, so a listening port and
    // the https scheme are confirmed before the refusal is tested.
    QVERIFY(server.port() > 0);
    QVERIFY(server.address().startsWith(u"https://"_s));

    const HttpClient::Response response = HttpClient().get(server.address() + u"/file"_s);

    QVERIFY(!response.answered);
    // The error has to name the certificate; a refused connection would leave answered false too.
    QVERIFY2(response.error.contains(u"certificate"_s, Qt::CaseInsensitive),
             qPrintable(response.error));
    // The handler never ran: the handshake failed before the request was sent.
    QCOMPARE(requests.load(), 0);
}

// Uses a QCoreApplication, so the tests need no display. The .moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestUpdateHttp)
#include "test_update_http.moc"
