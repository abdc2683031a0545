#include "Version.h"
#include "board/BoardOptions.h"
#include "data/TDM.h"
#include "support/BoardProcess.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/PosData.h"
#include "support/PrometheusStack.h"
#include "support/ServiceManagerBus.h"
#include "support/UpdateFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// The real program's health as a chain's monitoring sees it: its metrics
// file read by a real node exporter, checked by promtool, and the shipped
// alert rules evaluated by a real Prometheus server, against a private POS
// server that stops answering.
class TestFleetMetrics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void servedByNodeExporter();
    void stoppedPosServer();
    void notRefreshedAlertFiresAndClears();
    void dashboardQueriesRun();

private:
    // A board on the private POS server that writes its metrics to file.
    void prepare(BoardRun& board, const QString& file);

    FirebirdServer FServer;
};

namespace {

const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
const QByteArray kLastRefresh = "numora_refresh_last_success_timestamp_seconds";

// The value of one sample of a metrics text; -1 when there is none.
double valueIn(const QByteArray& text, const QByteArray& series) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(QByteArray(series + ' ')))
            return line.mid(series.size() + 1).toDouble();
    }
    return -1;
}

double fileValue(const QString& file, const QByteArray& series) {
    return valueIn(ReadFile(file), series);
}

double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString shippedRules() {
    return QStringLiteral(NUMORA_SOURCE_DIR "/packaging/examples/numora.rules.yml");
}

} // namespace

void TestFleetMetrics::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestFleetMetrics::init() {
    if (!FServer.running())
        QVERIFY(FServer.start().isEmpty());
    FServer.resume();
    // Two ready orders and one in preparation; this PC follows every station.
    const QDateTime changed = QDateTime::currentDateTime();
    const QString error = FServer.execSql(
        ClearPosTables() << RegisterRow(kToday)
                         << OrderRow(kToday, 1, QStringLiteral("101"), std::nullopt)
                         << OrderRow(kToday, 2, QStringLiteral("102"), std::nullopt)
                         << OrderRow(kToday, 3, QStringLiteral("103"), std::nullopt)
                         << KdsRow(kToday, 1, QStringLiteral("K1"), 2, changed.addSecs(-60))
                         << KdsRow(kToday, 2, QStringLiteral("K1"), 2, changed.addSecs(-30))
                         << KdsRow(kToday, 3, QStringLiteral("K1"), 1, changed)
                         << OptionRow(OptMainKds, TDM::ComputerName().left(50), 0, AllStations));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestFleetMetrics::prepare(BoardRun& board, const QString& file) {
    QVERIFY(board.configure(FServer.host(), 0));
    board.setVariable(QStringLiteral("NUMORA_METRICS_FILE"), file);
}

void TestFleetMetrics::servedByNodeExporter() {
    QTemporaryDir textfiles;
    const QString file = textfiles.filePath(QStringLiteral("numora.prom"));
    // The service manager has restarted this service 4 times.
    ServiceManagerBus bus;
    const QString busError = bus.start();
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    bus.setRestarts(4);
    BoardRun board(QStringLiteral("offscreen"));
    prepare(board, file);
    board.setVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    board.setVariable(QStringLiteral("INVOCATION_ID"), bus.invocationId());
    board.setVariable(QStringLiteral("NUMORA_SCALE"), QStringLiteral("1.5"));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QTRY_VERIFY_WITH_TIMEOUT(fileValue(file, kLastRefresh) > 0, 30000);

    // A reader in a loop while the board refreshes: never a part of the file.
    int reads = 0;
    int replaced = 0;
    QStringList broken;
    ino_t last = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4000) {
        struct stat info {};
        QFile in(file);
        if (::stat(QFile::encodeName(file).constData(), &info) == 0 && info.st_ino != last) {
            last = info.st_ino;
            ++replaced;
        }
        const QByteArray text = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        // Whole: from the first family's help to the last one's samples, the
        // histogram's "+Inf" bucket among them.
        if (!text.startsWith("# HELP numora_") || !text.contains("\nnumora_build_info{") ||
            !text.contains("\nnumora_settings_open 0\n") ||
            !text.contains("\nnumora_refresh_duration_seconds_bucket{le=\"+Inf\"} ") ||
            !text.endsWith('\n'))
            broken << QString::fromUtf8(text.right(80));
        ++reads;
    }
    QVERIFY2(broken.isEmpty(), qPrintable(broken.value(0)));
    QVERIFY2(replaced >= 3,
             qPrintable(QStringLiteral("%1 files in %2 reads").arg(replaced).arg(reads)));

    const QByteArray text = ReadFile(file);
    const QString lint = PromtoolCheckMetrics(text);
    QVERIFY2(lint.isEmpty(), qPrintable(lint));

    NodeExporter exporter;
    const QString exporterError = exporter.start(textfiles.path());
    QVERIFY2(exporterError.isEmpty(), qPrintable(exporterError));
    const QByteArray served = exporter.metrics();
    QCOMPARE(valueIn(served, "node_textfile_scrape_error"), 0.0);
    QCOMPARE(valueIn(served, "numora_build_info{version=\"" NUMORA_VERSION_TEXT "\"}"), 1.0);
    QCOMPARE(valueIn(served, "numora_up"), 1.0);
    QCOMPARE(valueIn(served, "numora_orders_shown{state=\"ready\"}"), 2.0);
    QCOMPARE(valueIn(served, "numora_orders_shown{state=\"preparing\"}"), 1.0);
    QCOMPARE(valueIn(served, "numora_service_restarts_total"), 4.0);
    QCOMPARE(valueIn(served, "numora_scale_factor"), 1.5);
    // The tests' update server refuses every connection.
    QCOMPARE(valueIn(served, "numora_update_check_success"), 0.0);
    QVERIFY(valueIn(served, "numora_refresh_duration_seconds_count") >= 3);
    QVERIFY(now() - valueIn(served, kLastRefresh) < 10);

    // Stopped by the service manager: it says so.
    ::kill(static_cast<pid_t>(board.processId()), SIGTERM);
    QVERIFY(board.waitForFinished(10000));
    QCOMPARE(board.exitCode(), 0);
    QCOMPARE(valueIn(exporter.metrics(), "numora_up"), 0.0);
}

void TestFleetMetrics::stoppedPosServer() {
    BoardRun board(QStringLiteral("offscreen"));
    // A relative name: in the program folder, whatever the working directory.
    prepare(board, QStringLiteral("numora.prom"));
    board.setWorkingDirectory(QDir::tempPath());
    const QString file = board.filePath(QStringLiteral("numora.prom"));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QTRY_VERIFY_WITH_TIMEOUT(fileValue(file, kLastRefresh) > 0, 30000);

    FServer.pause();
    const double lastRefresh = fileValue(file, kLastRefresh);
    QTest::qWait(3000);
    const double earlyAge = now() - fileValue(file, kLastRefresh);
    QVERIFY2(earlyAge >= 2.5, qPrintable(QString::number(earlyAge)));
    // The statement's deadline cuts the refresh and its box opens; nobody
    // closes it, and the last refresh grows older.
    QTRY_COMPARE_WITH_TIMEOUT(fileValue(file, "numora_failures_total{kind=\"statement_deadline\"}"),
                              1.0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(fileValue(file, "numora_dialogs_open"), 1.0, 10000);
    const QByteArray text = ReadFile(file);
    QCOMPARE(valueIn(text, kLastRefresh), lastRefresh);
    QCOMPARE(valueIn(text, "numora_dialogs_open"), 1.0);
    QCOMPARE(valueIn(text, "numora_up"), 1.0);
    const double lateAge = now() - valueIn(text, kLastRefresh);
    QVERIFY2(lateAge > earlyAge + 5, qPrintable(QString::number(lateAge)));
    QCOMPARE(valueIn(text, "numora_failures_total{kind=\"lost_connection\"}"), 0.0);
    // The cut statement counts in the histogram with its 10 s.
    QCOMPARE(valueIn(text, "numora_refresh_duration_seconds_bucket{le=\"5\"}") + 1,
             valueIn(text, "numora_refresh_duration_seconds_bucket{le=\"+Inf\"}"));
    FServer.resume();
}

// A Prometheus server with the shipped rules, their durations compressed
// (the age of 60 s to 3 s, the minute of "for" to 2 s), scraping the node
// exporter every second. The board restarts as its service does: after a
// second on the statuses 2 and 3, its failure boxes closing themselves.
void TestFleetMetrics::notRefreshedAlertFiresAndClears() {
    QTemporaryDir folder;
    QString rules = QString::fromUtf8(ReadFile(shippedRules()));
    const QString age = QStringLiteral("time() - numora_refresh_last_success_timestamp_seconds");
    QCOMPARE(rules.count(age + QStringLiteral(" > 60\n        for: 1m\n")), 1);
    rules.replace(age + QStringLiteral(" > 60\n        for: 1m\n"),
                  age + QStringLiteral(" > 3\n        for: 2s\n"));
    const QString rulesFile = folder.filePath(QStringLiteral("numora.rules.yml"));
    QVERIFY(WriteFile(rulesFile, rules.toUtf8()));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("textfiles")));
    const QString textfiles = folder.filePath(QStringLiteral("textfiles"));
    const QString file = textfiles + QStringLiteral("/numora.prom");

    NodeExporter exporter;
    const QString exporterError = exporter.start(textfiles);
    QVERIFY2(exporterError.isEmpty(), qPrintable(exporterError));
    PrometheusServer prometheus;
    const QString prometheusError = prometheus.start(exporter.port(), rulesFile);
    QVERIFY2(prometheusError.isEmpty(), qPrintable(prometheusError));

    BoardRun board(QStringLiteral("offscreen"));
    prepare(board, file);
    board.setVariable(QStringLiteral("NUMORA_BOX_TIMEOUT"), QStringLiteral("1"));
    // Destroyed before the board, so that its end starts nothing.
    QTimer restart;
    restart.setSingleShot(true);
    restart.setInterval(1000);
    int starts = 1;
    connect(&board, &QProcess::finished, &restart, [&](int status) {
        if (status == 2 || status == 3)
            restart.start();
    });
    connect(&restart, &QTimer::timeout, &board, [&] {
        if (board.launch().isEmpty())
            ++starts;
    });
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));

    const QString refreshed =
        QStringLiteral("/api/v1/query?query=") +
        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(kLastRefresh) + u" > 0"_s));
    QTRY_VERIFY_WITH_TIMEOUT(
        !prometheus.api(refreshed)[QLatin1String("data")][QLatin1String("result")]
             .toArray()
             .isEmpty(),
        60000);
    QCOMPARE(prometheus.alertState(QStringLiteral("NumoraNotRefreshed")), QString());

    // Down for longer than a statement's deadline: the board ends on the
    // lost connection and starts again, and the alert stays.
    FServer.pause();
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.alertState(QStringLiteral("NumoraNotRefreshed")),
                              QStringLiteral("firing"), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(starts >= 2, 60000);
    QTest::qWait(2000);
    QCOMPARE(prometheus.alertState(QStringLiteral("NumoraNotRefreshed")), QStringLiteral("firing"));
    FServer.resume();
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.alertState(QStringLiteral("NumoraNotRefreshed")),
                              QString(), 90000);
    QCOMPARE(board.state(), QProcess::Running);
}

// Every query of the shipped dashboard is one that Prometheus accepts.
void TestFleetMetrics::dashboardQueriesRun() {
    const QJsonDocument dashboard = QJsonDocument::fromJson(
        ReadFile(QStringLiteral(NUMORA_SOURCE_DIR "/packaging/examples/numora-dashboard.json")));
    QVERIFY(dashboard.isObject());
    QStringList queries;
    for (const QJsonValue panel : dashboard[QLatin1String("panels")].toArray()) {
        for (const QJsonValue target : panel[QLatin1String("targets")].toArray())
            queries << target[QLatin1String("expr")].toString();
    }
    QVERIFY(queries.size() >= 10);

    PrometheusServer prometheus;
    const QString error = prometheus.start(ClosedPort(), shippedRules());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const QString& query : queries) {
        // The board variable with every board chosen.
        const QString expression =
            QString(query).replace(QLatin1String("$instance"), QLatin1String(".*"));
        const QJsonDocument answer =
            prometheus.api(QStringLiteral("/api/v1/query?query=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(expression)));
        QVERIFY2(answer[QLatin1String("status")].toString() == QLatin1String("success"),
                 qPrintable(expression));
    }
    // The rules load, all three.
    const QJsonArray groups =
        prometheus
            .api(QStringLiteral("/api/v1/rules"))[QLatin1String("data")][QLatin1String("groups")]
            .toArray();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.first()[QLatin1String("rules")].toArray().size(), 3);
}

QTEST_MAIN(TestFleetMetrics)
#include "test_fleet_metrics.moc"
