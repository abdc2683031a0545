/*
 * Builds a self-contained server root once, then starts and ends the server process on it as often
 * as a test asks. The databases are created by isql directly on their files, so the server needs
 * to run only for attachments. Port, password and root stay the same over restarts, which lets
 * clients find the same databases again. Most steps report failure as a text, where empty means
 * success; attach() throws instead, and its callers here turn the exception into such a text.
 */
#include "support/FirebirdServer.h"

#include "platform/firebird/Firebird.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace numora::test {

namespace {

const char* const kServerBinary = "/usr/sbin/firebird";
const char* const kIsql = "isql-fb";
const char* const kPluginsConf = "/etc/firebird/3.0/plugins.conf";

// A port that nobody listens on right now; the kernel hands out a fresh one
// to every caller, so test programs that start together do not collide.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // The zeroed port asks the kernel to choose one at bind(); getsockname() then tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays 0 when either call fails, which prepareRoot() reports as no free port.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Replaces earlier content; a write that takes fewer bytes than given counts as a failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Doubles embedded quotes, as SQL expects: it's becomes 'it''s'.
QString sqlLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Shared by isql and the server, so that both read the configuration in root and keep their lock
// files there, apart from an installed server's.
QProcessEnvironment serverEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
    return env;
}

} // namespace

// The mask keeps 40 random bits, written as exactly ten hex digits: 255 would give t00000000ff.
FirebirdServer::FirebirdServer()
    : FRoot(QDir::tempPath() + QStringLiteral("/numora-fb-XXXXXX")),
      FPassword(QStringLiteral("t%1").arg(QRandomGenerator::system()->generate64() & 0xFFFFFFFFFF,
                                          10, 16, QLatin1Char('0'))) {}

FirebirdServer::~FirebirdServer() {
    // Ends the process before FRoot's destructor removes the folder the server works in; an
    // orderly shutdown would gain nothing for files about to go.
    kill();
}

QString FirebirdServer::host() const {
    return QStringLiteral("127.0.0.1/%1").arg(FPort);
}

QString FirebirdServer::databaseName(const QString& alias) const {
    return host() + u':' + alias;
}

void FirebirdServer::attach(fb::Database& database, const QString& alias) const {
    database.setDatabaseName(databaseName(alias));
    database.setUserName(userName());
    database.setPassword(FPassword);
    database.connect();
}

bool FirebirdServer::running() const {
    return FProcess && FProcess->state() != QProcess::NotRunning;
}

QString FirebirdServer::start() {
    if (running())
        return {};
    if (const QString error = prepareRoot(); !error.isEmpty())
        return error;
    QString error = launch();
    if (error.isEmpty()) {
        // Set only once the server has accepted an attachment; child processes started later
        // inherit both values.
        qputenv("NUMORA_DB_USER", userName().toUtf8());
        qputenv("NUMORA_DB_PASSWORD", FPassword.toUtf8());
    }
    return error;
}

void FirebirdServer::stop() {
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        resume(); // a stopped server would not see the request to end
        FProcess->terminate();
        // After 15 seconds without an exit the server is killed, with up to 5 more seconds to
        // collect it.
        if (!FProcess->waitForFinished(15000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
    }
    // A null FProcess is the state before the first launch, so start() can follow.
    FProcess.reset();
}

void FirebirdServer::kill() {
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        // SIGKILL also ends a process held by SIGSTOP, so a paused server needs no resume() first.
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
    FProcess.reset();
}

void FirebirdServer::pause() {
    // A stopped process has not ended, so running() stays true and resume() and stop() still reach
    // it. The leading :: selects the system call instead of the member kill().
    if (running())
        ::kill(static_cast<pid_t>(FProcess->processId()), SIGSTOP);
}

qint64 FirebirdServer::pid() const {
    return running() ? FProcess->processId() : 0;
}

void FirebirdServer::resume() {
    if (running())
        ::kill(static_cast<pid_t>(FProcess->processId()), SIGCONT);
}

QString FirebirdServer::prepareRoot() {
    // Set only after every step below has succeeded; later starts then reuse the port, accounts
    // and databases.
    if (FPrepared)
        return {};
    if (!FRoot.isValid())
        return QStringLiteral("cannot create a temporary folder: ") + FRoot.errorString();
    const QString root = FRoot.path();
    if (!QDir(root).mkpath(QStringLiteral("lock")) || !QDir(root).mkpath(QStringLiteral("data")))
        return QStringLiteral("cannot create the server folders in ") + root;
    FPort = freePort();
    if (FPort == 0)
        return QStringLiteral("no free port on 127.0.0.1");

    // These files must exist before the first isql run, which reads them through FIREBIRD. The own
    // security database keeps SYSDBA's password here apart from that of an installed server.
    const QByteArray conf = QStringLiteral("RemoteServicePort = %1\n"
                                           "RemoteBindAddress = 127.0.0.1\n"
                                           "SecurityDatabase = %2/security3.fdb\n")
                                .arg(FPort)
                                .arg(root)
                                .toUtf8();
    const QByteArray aliases = QStringLiteral("QPOS_SVR = %1/data/qpos.fdb\n").arg(root).toUtf8();
    if (!writeFile(root + QStringLiteral("/firebird.conf"), conf) ||
        !writeFile(root + QStringLiteral("/databases.conf"), aliases) ||
        !QFile::copy(QString::fromLatin1(kPluginsConf), root + QStringLiteral("/plugins.conf")))
        return QStringLiteral("cannot write the server configuration in ") + root;

    // This comes before the POS database because the configuration names this file as the place
    // for accounts. Passing both values to one arg() call keeps a % in the first from being taken
    // for a place marker.
    if (const QString error = runIsql(
            QStringLiteral("CREATE DATABASE %1;\n"
                           "CREATE USER SYSDBA PASSWORD %2;\n"
                           "COMMIT;\n")
                .arg(sqlLiteral(root + QStringLiteral("/security3.fdb")), sqlLiteral(FPassword)));
        !error.isEmpty())
        return QStringLiteral("cannot create the security database: ") + error;

    QFile schema(QStringLiteral(NUMORA_SOURCE_DIR "/tools/pos_schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + schema.fileName();
    // isql stays attached to the database it has just created, so the schema that follows lands in
    // it. The path must match the QPOS_SVR alias written above.
    if (const QString error =
            runIsql(QStringLiteral("CREATE DATABASE %1;\n")
                        .arg(sqlLiteral(root + QStringLiteral("/data/qpos.fdb"))) +
                    QString::fromUtf8(schema.readAll()) + QStringLiteral("\nCOMMIT;\n"));
        !error.isEmpty())
        return QStringLiteral("cannot create the POS database: ") + error;
    FPrepared = true;
    return {};
}

// Embedded isql on this root: no server is needed to create a database.
QString FirebirdServer::runIsql(const QString& script) const {
    // Each run uses the same file name and removes the file afterwards, so runs on one root must
    // follow one another.
    const QString scriptPath = FRoot.filePath(QStringLiteral("script.sql"));
    if (!writeFile(scriptPath, script.toUtf8()))
        return QStringLiteral("cannot write ") + scriptPath;
    QProcess isql;
    isql.setProcessEnvironment(serverEnvironment(FRoot.path()));
    isql.setProcessChannelMode(QProcess::MergedChannels);
    // With -b isql stops at the first error and returns a non-zero exit code, on which the check
    // below relies.
    isql.start(QString::fromLatin1(kIsql),
               {QStringLiteral("-user"), userName(), QStringLiteral("-q"), QStringLiteral("-b"),
                QStringLiteral("-i"), scriptPath});
    // When the minute runs out, the destructor of isql kills the process on return.
    const bool finished = isql.waitForFinished(60000);
    const QString output = QString::fromLocal8Bit(isql.readAll()).trimmed();
    QFile::remove(scriptPath);
    if (!finished)
        return QStringLiteral("isql did not finish: ") + isql.errorString();
    // The merged output serves as the error text; a silent failure needs the fixed text, since an
    // empty one would read as success.
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("isql failed") : output;
    return {};
}

QString FirebirdServer::launch() {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(serverEnvironment(FRoot.path()));
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier launches on this root, so serverOutput() may return
    // text from before a restart.
    process->setStandardOutputFile(FRoot.filePath(QStringLiteral("server.out")), QIODevice::Append);
    // The server must not outlive a test program that crashes or is killed.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(QString::fromLatin1(kServerBinary), {});
    if (!process->waitForStarted(10000))
        return QStringLiteral("cannot start %1: %2")
            .arg(QString::fromLatin1(kServerBinary), process->errorString());
    // Handed over before the wait, because waitUntilReady() watches FProcess and kill() acts on
    // it.
    FProcess = std::move(process);
    const QString error = waitUntilReady();
    if (!error.isEmpty())
        kill();
    return error;
}

QString FirebirdServer::waitUntilReady() {
    // A started process may not listen yet, so readiness is proved by attaching to QPOS_SVR with a
    // new Database each round, for about 30 seconds.
    QDeadlineTimer deadline(30000);
    QString lastError;
    while (!deadline.hasExpired()) {
        fb::Database db;
        try {
            attach(db);
            return {};
        } catch (const fb::FbError& e) {
            lastError = e.message();
        }
        // Serves both as the 50 ms pause between attempts and as the check for a server that has
        // already exited, which would make further attempts pointless.
        if (FProcess->waitForFinished(50))
            return QStringLiteral("the server ended at start-up: ") + serverOutput();
    }
    return QStringLiteral("the server did not accept an attachment: ") + lastError;
}

QString FirebirdServer::serverOutput() const {
    QFile file(FRoot.filePath(QStringLiteral("server.out")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                          : QString();
}

QString FirebirdServer::execSql(const QStringList& statements, const QString& alias) const {
    try {
        fb::Database db;
        attach(db, alias);
        fb::Transaction transaction(db);
        fb::Query query(db, transaction);
        // The first failing statement throws past the commit, and its message becomes the result.
        for (const QString& statement : statements) {
            query.setSql(statement);
            query.execQuery();
        }
        transaction.commit();
    } catch (const fb::FbError& e) {
        return e.message();
    }
    return {};
}

QString FirebirdServer::createDatabase(const QString& alias, int dialect) {
    // Allows a call before start(), since neither the alias file nor isql needs a running server.
    if (const QString error = prepareRoot(); !error.isEmpty())
        return error;
    // The alias ORDERS gets the file data/orders.fdb.
    const QString path = FRoot.filePath(QStringLiteral("data/%1.fdb").arg(alias.toLower()));
    QFile aliases(FRoot.filePath(QStringLiteral("databases.conf")));
    if (!aliases.open(QIODevice::Append) ||
        aliases.write(QStringLiteral("%1 = %2\n").arg(alias, path).toUtf8()) < 0)
        return QStringLiteral("cannot add the alias to ") + aliases.fileName();
    // Closing flushes the new line first; a later flush would replace the time set below.
    aliases.close();
    // The server reloads the alias file when its modification second changes;
    // two additions within one second would otherwise go unseen.
    static int generation = 0;
    // The first call sets second 1000000001, the next 1000000002, however close together they
    // come. ReadWrite keeps the content, where WriteOnly alone would empty the file and lose the
    // aliases.
    if (!aliases.open(QIODevice::ReadWrite) ||
        !aliases.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++generation),
                             QFileDevice::FileModificationTime))
        return QStringLiteral("cannot touch ") + aliases.fileName();
    aliases.close();
    // The dialect must be set before CREATE DATABASE, as isql creates the database in its current
    // dialect.
    return runIsql(QStringLiteral("SET SQL DIALECT %1;\nCREATE DATABASE %2;\nCOMMIT;\n")
                       .arg(dialect)
                       .arg(sqlLiteral(path)));
}

} // namespace numora::test
