/*
 * Runs promtool, the node exporter and Prometheus as child processes and talks to the servers over
 * loopback HTTP. Both servers start through StackProcess::launch(), which picks a port, puts it
 * into the arguments and polls a path until it answers. HttpGet() serves that polling as well as
 * the later queries, so port() is useful only after a start() that returned an empty text.
 * Failures come back as error texts or empty values.
 */
#include "support/PrometheusStack.h"

#include "support/BoardProcess.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <sys/prctl.h>

namespace numora::test {

std::optional<QByteArray> HttpGet(int port, const QString& pathAndQuery) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2);
    client.set_read_timeout(10);
    const httplib::Result result = client.Get(pathAndQuery.toStdString());
    // The result is false when no response came at all, so it has to be tested before the status
    // is read.
    if (!result || result->status != 200)
        return std::nullopt;
    return QByteArray::fromStdString(result->body);
}

QString PromtoolCheckMetrics(const QByteArray& text) {
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral("promtool"),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(10000))
        return QStringLiteral("promtool did not start: ") + promtool.errorString();
    promtool.write(text);
    // promtool reads the metrics from standard input and would wait for more without this end of
    // input.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000)) {
        promtool.kill();
        promtool.waitForFinished(5000);
        return QStringLiteral("promtool did not finish");
    }
    const QString output = QString::fromLocal8Bit(promtool.readAll()).trimmed();
    if (promtool.exitStatus() != QProcess::NormalExit || promtool.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("promtool failed") : output;
    // Text printed with exit status 0 is returned too, so a caller sees a finding that did not
    // make promtool fail.
    return output;
}

StackProcess::~StackProcess() {
    // A process that never started or has already ended needs no signal and no wait.
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(10000);
    }
}

QString StackProcess::launch(const QString& program, QStringList arguments,
                             const QString& readyPath, int timeoutMs) {
    FPort = ClosedPort();
    arguments.replaceInStrings(QStringLiteral("PORT"), QString::number(FPort));
    // The server's errors appear in the test program's own error output, while its standard output
    // is dropped.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.setStandardOutputFile(QProcess::nullDevice());
    // Never left behind by a test program that crashes or is killed.
    FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FProcess.start(program, arguments);
    if (!FProcess.waitForStarted(10000))
        return program + QStringLiteral(" did not start: ") + FProcess.errorString();
    const QDeadlineTimer deadline(timeoutMs);
    // The deadline is checked only between probes. A server that accepts the connection but is
    // slow to answer can hold one probe for its whole read timeout, so the total wait may exceed
    // timeoutMs.
    while (!deadline.hasExpired()) {
        if (HttpGet(FPort, readyPath))
            return {};
        // This wait does two jobs: it spaces the probes 200 ms apart, and it reports a process
        // that ends early at once instead of after the full timeout.
        if (FProcess.waitForFinished(200))
            return program + QStringLiteral(" ended with status %1").arg(FProcess.exitCode());
    }
    return program + QStringLiteral(" did not answer on port %1").arg(FPort);
}

QString NodeExporter::start(const QString& textfileFolder) {
    return launch(
        QStringLiteral("prometheus-node-exporter"),
        {QStringLiteral("--web.listen-address=127.0.0.1:PORT"), QStringLiteral("--log.level=warn"),
         QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
         QStringLiteral("--collector.textfile.directory=") + textfileFolder},
        QStringLiteral("/metrics"), 30000);
}

QByteArray NodeExporter::metrics() const {
    // An exporter that does not answer and one that answers with an empty body both give an empty
    // array here.
    return HttpGet(port(), QStringLiteral("/metrics")).value_or(QByteArray());
}

QString PrometheusServer::start(int targetPort, const QString& rulesFile) {
    if (!FFolder.isValid())
        return QStringLiteral("no folder for the Prometheus server");
    const QString config = FFolder.filePath(QStringLiteral("prometheus.yml"));
    QFile file(config);
    // The short intervals let a test see a changed metric or alert within seconds. The scrape
    // timeout is set as well because Prometheus rejects one that is longer than the scrape
    // interval, and its default of 10 s would be.
    const QByteArray text = QStringLiteral("global:\n"
                                           "  scrape_interval: 1s\n"
                                           "  scrape_timeout: 1s\n"
                                           "  evaluation_interval: 1s\n"
                                           "rule_files: ['%1']\n"
                                           "scrape_configs:\n"
                                           "  - job_name: node\n"
                                           "    static_configs:\n"
                                           "      - targets: ['127.0.0.1:%2']\n")
                                .arg(rulesFile)
                                .arg(targetPort)
                                .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QStringLiteral("cannot write ") + config;
    // Closing flushes the buffered text to disk before the server starts and reads it.
    file.close();
    return launch(
        QStringLiteral("prometheus"),
        {QStringLiteral("--config.file=") + config,
         QStringLiteral("--storage.tsdb.path=") + FFolder.filePath(QStringLiteral("data")),
         QStringLiteral("--web.listen-address=127.0.0.1:PORT"), QStringLiteral("--log.level=warn")},
        QStringLiteral("/-/ready"), 60000);
}

QJsonDocument PrometheusServer::api(const QString& pathAndQuery) const {
    // No answer becomes an empty array, which parses to a null document; a body that is not JSON
    // does the same.
    return QJsonDocument::fromJson(HttpGet(port(), pathAndQuery).value_or(QByteArray()));
}

QString PrometheusServer::alertState(const QString& name) const {
    // Looking up a missing key yields an undefined value and toArray() turns that into an empty
    // array, so a null document skips the loop and returns an empty state.
    const QJsonArray alerts =
        api(QStringLiteral("/api/v1/alerts"))[QLatin1String("data")][QLatin1String("alerts")]
            .toArray();
    QString state;
    for (const QJsonValue& alert : alerts) {
        if (alert[QLatin1String("labels")][QLatin1String("alertname")].toString() != name)
            continue;
        // One board here; "firing" wins over "pending" should there be more.
        const QString s = alert[QLatin1String("state")].toString();
        // Once "firing" is stored nothing replaces it: "pending" then "firing" ends as "firing",
        // and so does "firing" then "pending".
        if (state != QLatin1String("firing"))
            state = s;
    }
    return state;
}

} // namespace numora::test
