#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace numora::fb {
class Database;
}

namespace numora::test {

// A private Firebird server on 127.0.0.1 for one test program: its own root
// folder (configuration, security database, lock files, databases) and its own
// free port, so that test programs can run side by side. The POS database is
// built from tools/pos_schema.sql and known to the server as "QPOS_SVR".
// The server process is ended by stop(), kill() and the destructor, and by the
// kernel when the test program dies.
class FirebirdServer {
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // Creates the root on the first call, then starts the server and waits
    // until it accepts an attachment. Returns an error text, empty on success.
    // Sets NUMORA_DB_USER and NUMORA_DB_PASSWORD for this process. After
    // stop() or kill() it starts the server again on the same port.
    QString start();
    void stop(); // orderly shutdown
    void kill(); // the server vanishes while clients stay attached
    // The server stops answering (SIGSTOP) while its connections stay open,
    // as a hung server or a host gone without a reset looks to a client.
    void pause();
    void resume();
    bool running() const;
    // The server process (0 while it does not run), for its CPU times.
    qint64 pid() const;

    int port() const { return FPort; }
    QString host() const; // "127.0.0.1/PORT"
    QString databaseName(const QString& alias = QStringLiteral("QPOS_SVR")) const;
    // Attaches database to the server's alias with the server's account;
    // throws fb::FbError.
    void attach(fb::Database& database, const QString& alias = QStringLiteral("QPOS_SVR")) const;
    QString userName() const { return QStringLiteral("SYSDBA"); }
    QString password() const { return FPassword; }
    QString rootPath() const { return FRoot.path(); }

    // Runs the statements as SYSDBA in one transaction, committed at the end.
    // Returns the error text, empty on success.
    QString execSql(const QStringList& statements,
                    const QString& alias = QStringLiteral("QPOS_SVR")) const;

    // A further, empty database known to the server as alias, in the given
    // SQL dialect. Returns an error text, empty on success.
    QString createDatabase(const QString& alias, int dialect);

private:
    QString prepareRoot();
    QString launch();
    QString runIsql(const QString& script) const;
    QString waitUntilReady();
    QString serverOutput() const;

    QTemporaryDir FRoot;
    QString FPassword;
    int FPort = 0;
    bool FPrepared = false;
    std::unique_ptr<QProcess> FProcess;
};

} // namespace numora::test
