#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace numora::test {

// The monitoring a chain runs, from Debian's packages, as child processes of
// the test on free ports of 127.0.0.1 with folders of their own. They end
// with their objects (SIGTERM, then SIGKILL after 10 s) and with the test
// program.

// A GET on 127.0.0.1 with a 2 s connect and a 10 s read deadline; nullopt
// when no answer with status 200 came.
std::optional<QByteArray> HttpGet(int port, const QString& pathAndQuery);

// "promtool check metrics" on a metrics text: its complaints (a format error
// or a lint finding), empty when it accepts the text as it is.
QString PromtoolCheckMetrics(const QByteArray& text);

// A process of the stack: started, waited for until it answers, ended.
class StackProcess {
public:
    StackProcess() = default;
    ~StackProcess();
    StackProcess(const StackProcess&) = delete;
    StackProcess& operator=(const StackProcess&) = delete;

    int port() const { return FPort; }

protected:
    // Starts program with arguments (in which "PORT" stands for the port) and
    // waits up to timeoutMs until readyPath answers 200. An error text, empty
    // on success.
    QString launch(const QString& program, QStringList arguments, const QString& readyPath,
                   int timeoutMs);

private:
    QProcess FProcess;
    int FPort = 0;
};

// prometheus-node-exporter with only its textfile collector, reading a folder.
class NodeExporter : public StackProcess {
public:
    QString start(const QString& textfileFolder);
    // The text of /metrics; empty when it did not answer.
    QByteArray metrics() const;
};

// A Prometheus server that scrapes one target every second and evaluates
// one rule file every second.
class PrometheusServer : public StackProcess {
public:
    QString start(int targetPort, const QString& rulesFile);
    // An answer of the HTTP API ("/api/v1/..."); null when there was none.
    QJsonDocument api(const QString& pathAndQuery) const;
    // The state of an alert by its name: "pending", "firing", or empty when
    // it is neither (inactive, or the server did not answer).
    QString alertState(const QString& name) const;

private:
    QTemporaryDir FFolder;
};

} // namespace numora::test
