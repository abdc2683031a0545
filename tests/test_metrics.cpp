#include "Version.h"
#include "data/Health.h"
#include "platform/modal/EndRequest.h"
#include "platform/service/ServiceRestarts.h"
#include "support/FullBacklogListener.h"
#include "support/PrometheusStack.h"
#include "support/ServiceManagerBus.h"
#include "support/UpdateFixtures.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace numora;
using namespace numora::test;

// The board's health as metrics: the file that is replaced whole, the
// registry that the board reports into, and the restart count from the
// service manager.
class TestMetrics : public QObject {
    Q_OBJECT

private slots:
    void replaceFile_data();
    void replaceFile();
    void healthFile();
    void writtenAtEveryChange_data();
    void writtenAtEveryChange();
    void roundsWriteAtMostOnceASecond();
    void neverSeenHalfWritten();
    void serviceRestarts_data();
    void serviceRestarts();
    void restartsAskedOffTheUserInterface_data();
    void restartsAskedOffTheUserInterface();
};

namespace {

// The value of one sample line ("name{labels} value") of a metrics text; -1
// when there is none.
double sampleValue(const QByteArray& text, const QByteArray& series) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(QByteArray(series + ' ')))
            return line.mid(series.size() + 1).toDouble();
    }
    return -1;
}

// Identity of the file now at a path: every replacement is a new file.
QPair<quint64, qint64> fileIdentity(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

} // namespace

void TestMetrics::replaceFile_data() {
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<bool>("works");
    QTest::newRow("new file") << "m.prom" << true;
    QTest::newRow("existing file replaced") << "old.prom" << true;
    QTest::newRow("folder missing") << "missing/m.prom" << false;
    QTest::newRow("a folder in the way") << "taken.prom" << false;
}

void TestMetrics::replaceFile() {
    QFETCH(QString, target);
    QFETCH(bool, works);
    QTemporaryDir folder;
    QVERIFY(WriteFile(folder.filePath(QStringLiteral("old.prom")), "old\n"));
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("taken.prom/inside")));
    const QStringList before =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Readable by the exporter's account whatever the writer's umask.
    const mode_t umaskBefore = ::umask(077);
    { const Health health(folder.filePath(target)); }
    ::umask(umaskBefore);

    const QStringList after =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (works) {
        QCOMPARE(sampleValue(ReadFile(folder.filePath(target)), "numora_up"), 0.0);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder.filePath(target)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0644u);
    } else {
        // Nothing left behind, the old file untouched.
        QCOMPARE(after, before);
        QCOMPARE(ReadFile(folder.filePath(QStringLiteral("old.prom"))), QByteArray("old\n"));
    }
    QCOMPARE(after.filter(QRegularExpression(QStringLiteral("^\\."))), QStringList());
}

// The file of a board that has refreshed, failed, checked for updates and
// knows its scale and restarts: every family, accepted by promtool.
void TestMetrics::healthFile() {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("numora.prom"));
    {
        Health health(file);
        QByteArray text = ReadFile(file);
        QCOMPARE(sampleValue(text, "numora_up"), 1.0);
        QCOMPARE(sampleValue(text, "numora_build_info{version=\"" NUMORA_VERSION_TEXT "\"}"), 1.0);
        QCOMPARE(sampleValue(text, "numora_refresh_last_success_timestamp_seconds"), 0.0);
        // Not known yet: left out rather than guessed.
        QVERIFY(!text.contains("numora_scale_factor"));
        QVERIFY(!text.contains("numora_service_restarts_total"));
        QVERIFY(!text.contains("numora_update_check"));

        const double before = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        Health::refreshed(16, 4, 2);
        Health::callAnnounced();
        Health::refreshFailed(10003, FailureKind::StatementDeadline);
        Health::scaleFactor(0.7114583333333333);
        Health::serviceRestarts(3);
        Health::updateChecked(false);
        text = ReadFile(file);
        QVERIFY(sampleValue(text, "numora_refresh_last_success_timestamp_seconds") >= before);
        QCOMPARE(sampleValue(text, "numora_orders_shown{state=\"ready\"}"), 4.0);
        QCOMPARE(sampleValue(text, "numora_orders_shown{state=\"preparing\"}"), 2.0);
        QCOMPARE(sampleValue(text, "numora_calls_announced_total"), 1.0);
        QCOMPARE(sampleValue(text, "numora_failures_total{kind=\"statement_deadline\"}"), 1.0);
        QCOMPARE(sampleValue(text, "numora_failures_total{kind=\"lost_connection\"}"), 0.0);
        QCOMPARE(sampleValue(text, "numora_refresh_duration_seconds_bucket{le=\"0.025\"}"), 1.0);
        QCOMPARE(sampleValue(text, "numora_refresh_duration_seconds_bucket{le=\"10\"}"), 1.0);
        QCOMPARE(sampleValue(text, "numora_refresh_duration_seconds_count"), 2.0);
        QCOMPARE(sampleValue(text, "numora_scale_factor"), 0.7114583333333333);
        QCOMPARE(sampleValue(text, "numora_service_restarts_total"), 3.0);
        QCOMPARE(sampleValue(text, "numora_update_check_success"), 0.0);
        QVERIFY(sampleValue(text, "numora_update_check_timestamp_seconds") >= before);
        const QString lint = PromtoolCheckMetrics(text);
        QVERIFY2(lint.isEmpty(), qPrintable(lint));
    }
    // The board has ended.
    QCOMPARE(sampleValue(ReadFile(file), "numora_up"), 0.0);
    // Without a Health the reports go nowhere.
    Health::failed(FailureKind::OptionsRead);
    QCOMPARE(sampleValue(ReadFile(file), "numora_failures_total{kind=\"options_read\"}"), 0.0);
}

// A change of state is in the file at once, not a refresh round later.
void TestMetrics::writtenAtEveryChange_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("series");
    QTest::addColumn<double>("value");
    QTest::newRow("failure") << "failure"
                             << QByteArray("numora_failures_total{kind=\"options_read\"}") << 1.0;
    QTest::newRow("settings screen") << "settings" << QByteArray("numora_settings_open") << 1.0;
    QTest::newRow("update check") << "update" << QByteArray("numora_update_check_success") << 1.0;
    QTest::newRow("message box") << "box" << QByteArray("numora_dialogs_open") << 1.0;
    QTest::newRow("screen off") << "screen" << QByteArray("numora_screen_on") << 0.0;
}

void TestMetrics::writtenAtEveryChange() {
    QFETCH(QString, change);
    QFETCH(QByteArray, series);
    QFETCH(double, value);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("numora.prom"));
    // Written a moment ago: a round now would wait for its second, a change
    // does not.
    Health health(file);

    double seen = -1;
    if (change == QLatin1String("failure")) {
        Health::failed(FailureKind::OptionsRead);
    } else if (change == QLatin1String("settings")) {
        Health::settingsOpen(true);
    } else if (change == QLatin1String("update")) {
        Health::updateChecked(true);
    } else if (change == QLatin1String("screen")) {
        Health::screenOn(false);
    } else {
        // Seen while the dialog is open, and gone once it has closed.
        QDialog box;
        QTimer::singleShot(0, &box, [&] {
            seen = sampleValue(ReadFile(file), series);
            box.reject();
        });
        EndRequest::runModal(box, Unattended::Edits);
        QCOMPARE(sampleValue(ReadFile(file), series), 0.0);
    }
    if (seen < 0)
        seen = sampleValue(ReadFile(file), series);
    QCOMPARE(seen, value);
}

void TestMetrics::roundsWriteAtMostOnceASecond() {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("numora.prom"));
    Health health(file);
    QElapsedTimer clock;
    clock.start();
    // Rounds every 50 ms for half a second, right after the constructor's
    // write, then none: one write when the second is up, none dropped.
    QList<qint64> writes;
    QPair<quint64, qint64> identity = fileIdentity(file);
    while (clock.elapsed() < 2500) {
        if (clock.elapsed() < 500)
            Health::refreshRound();
        QTest::qWait(20);
        const QPair<quint64, qint64> now = fileIdentity(file);
        if (now != identity)
            writes << clock.elapsed();
        identity = now;
    }
    QCOMPARE(writes.size(), 1);
    QVERIFY2(writes.first() >= 950, qPrintable(QString::number(writes.first())));
}

// A reader that takes the file while it is being replaced thousands of times
// sees it whole every time.
void TestMetrics::neverSeenHalfWritten() {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("numora.prom"));
    Health health(file);
    // The two texts the file holds in turn.
    const QByteArray closed = ReadFile(file);
    Health::settingsOpen(true);
    const QByteArray open = ReadFile(file);
    Health::settingsOpen(false);
    QVERIFY(closed.contains("numora_settings_open 0\n") &&
            open.contains("numora_settings_open 1\n"));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!done) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                ++broken;
                continue;
            }
            const QByteArray text = in.readAll();
            if (text != closed && text != open)
                ++broken;
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i)
        Health::settingsOpen(i % 2 == 0);
    done = true;
    reader.join();
    QCOMPARE(broken.load(), 0);
    QVERIFY2(reads > 100, qPrintable(QString::number(reads)));
}

void TestMetrics::serviceRestarts_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<qint64>("restarts"); // -1: not known
    QTest::newRow("a run of the service") << "service" << qint64(4);
    QTest::newRow("a run the manager does not know") << "other run" << qint64(-1);
    QTest::newRow("not a service") << "no run" << qint64(-1);
    QTest::newRow("no system bus") << "no bus" << qint64(-1);
    QTest::newRow("a manager that does not answer") << "silent" << qint64(-1);
}

void TestMetrics::serviceRestarts() {
    QFETCH(QString, situation);
    QFETCH(qint64, restarts);
    ServiceManagerBus bus;
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    bus.setRestarts(4);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", situation == QLatin1String("no bus")
                                           ? "unix:path=/nonexistent/bus"
                                           : bus.address().toUtf8());
    if (situation == QLatin1String("no run"))
        qunsetenv("INVOCATION_ID");
    else if (situation == QLatin1String("other run"))
        qputenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef");
    else
        qputenv("INVOCATION_ID", bus.invocationId().toLatin1());
    bus.setAnswering(situation != QLatin1String("silent"));

    QElapsedTimer took;
    took.start();
    const std::optional<quint32> answer = ServiceRestarts(1000);
    const qint64 seen = answer ? qint64(*answer) : -1;
    qunsetenv("INVOCATION_ID");
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    QCOMPARE(seen, restarts);
    // Start-up waits for it: a silent bus costs at most the deadlines.
    QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
}

// The restart count is asked only once the board runs and only for a file,
// by a thread of its own: a bus that never lets a connection in (sd-bus then
// waits 90 s for it) holds neither start-up nor the refresh nor the end.
void TestMetrics::restartsAskedOffTheUserInterface_data() {
    QTest::addColumn<bool>("answering");
    QTest::newRow("a bus that answers") << true;
    QTest::newRow("a bus that never lets in") << false;
}

void TestMetrics::restartsAskedOffTheUserInterface() {
    QFETCH(bool, answering);
    ServiceManagerBus bus;
    const QString error = bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    bus.setRestarts(4);
    const FullBacklogListener closedDoor;
    QVERIFY(closedDoor.saturated());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            answering ? bus.address().toUtf8()
                      : "tcp:host=127.0.0.1,port=" + QByteArray::number(closedDoor.port()));
    qputenv("INVOCATION_ID", bus.invocationId().toLatin1());
    const auto unset = qScopeGuard([] {
        qunsetenv("INVOCATION_ID");
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        EndRequest::attachMainLoop(nullptr);
    });
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("numora.prom"));

    QElapsedTimer took;
    took.start();
    Health health(file);
    // Start-up: nothing asked yet.
    QTest::qWait(300);
    QVERIFY(!ReadFile(file).contains("numora_service_restarts_total"));
    QEventLoop loop;
    EndRequest::attachMainLoop(&loop);
    Health::refreshRound();
    Health::failed(FailureKind::OrdersRead);
    QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
    if (answering) {
        QTRY_COMPARE(sampleValue(ReadFile(file), "numora_service_restarts_total"), 4.0);
        return;
    }
    // The question waits; the board's own reports do not.
    QTest::qWait(1500);
    Health::failed(FailureKind::OrdersRead);
    const QByteArray text = ReadFile(file);
    QCOMPARE(sampleValue(text, "numora_failures_total{kind=\"orders_read\"}"), 2.0);
    QVERIFY(!text.contains("numora_service_restarts_total"));
}

QTEST_MAIN(TestMetrics)
#include "test_metrics.moc"
