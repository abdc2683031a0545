#pragma once

// A small data-access layer over the Firebird object API. Every handle lives
// in an owner whose destructor never throws; every failure is an FbError that
// carries the server's own message (all lines) and its first error code.
// Text crosses this boundary in the ANSI code page (AnsiCodec): the
// connection has no character set, so the bytes that the POS stores pass
// unchanged.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace numora::fb {

class FbError : public std::runtime_error {
public:
    // timedOut: the server did not answer a call within its deadline, and
    // the call was cut (reported as a lost connection all the same).
    FbError(const QString& message, long code, bool timedOut = false);
    const QString& message() const { return FMessage; }
    long code() const { return FCode; }
    bool timedOut() const { return FTimedOut; }

private:
    QString FMessage;
    long FCode;
    bool FTimedOut;
};

struct Connection; // the attachment and the client's interfaces (Firebird.cpp)

// The one attachment to a database ("host:alias", "host/port:alias").
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setDatabaseName(const QString& name) { FDatabaseName = name; }
    const QString& databaseName() const { return FDatabaseName; }
    void setUserName(const QString& user) { FUserName = user; }
    void setPassword(const QString& password) { FPassword = password; }
    // Requested dialect; lowered on connecting to the database's own.
    void setSqlDialect(int dialect) { FRequestedDialect = dialect; }
    int sqlDialect() const;
    // Deadline of the connect and of every call on the attachment. A call
    // that has not come back by then cuts the attachment and fails as a lost
    // connection; a server that stops answering must not hold the program.
    static constexpr int TimeoutMs = 10000;

    // Throws FbError. A lost or refused connection is reported with the
    // client's first line 'Unable to complete network request to host "H".',
    // also for every later statement on a connection that has died. An
    // existing connection is closed first.
    void connect();
    // Detaches; a dead connection's handles are released all the same.
    void disconnect() noexcept;
    bool connected() const;

    // What a connect needs, to give a second attachment of its own to
    // another thread.
    struct Settings {
        QString databaseName;
        QString userName;
        QString password;
        int dialect = 3;
    };
    Settings settings() const;
    void setSettings(const Settings& settings);

    // From any thread: cuts the call that runs on the attachment now, so
    // that it fails at once as a lost connection (as a call past its
    // deadline does); every later call on this attachment fails too.
    void abortCalls() noexcept;

    Connection& connection() const; // for Transaction, DataSet, Query
    // Counts the connects: a statement prepared on an earlier attachment
    // knows by it that it has to be prepared again.
    quint64 attachmentNumber() const { return FAttachmentNumber; }

private:
    QString FDatabaseName;
    QString FUserName;
    QString FPassword;
    int FRequestedDialect = 3;
    quint64 FAttachmentNumber = 0;
    std::unique_ptr<Connection> FConnection;
    struct AbortTarget;
    std::unique_ptr<AbortTarget> FAbortTarget; // the attachment for abortCalls
};

struct TransactionHandle;

// A transaction of its own for one operation. Rolled back when it is
// destroyed while still active.
class Transaction {
public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    void commit();
    void rollback();
    bool active() const;

    Database& database() const { return FDatabase; }
    TransactionHandle& handle() const;

private:
    Database& FDatabase;
    std::unique_ptr<TransactionHandle> FHandle;
};

// A TIMESTAMP as the server keeps it, to the ten-thousandth of a second, so
// that rows sort as the server sorts them. It carries no zone.
struct Timestamp {
    QDate date;
    quint32 time = 0; // ten-thousandths of a second since midnight

    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return a.date == b.date && a.time == b.time;
    }
    friend bool operator<(const Timestamp& a, const Timestamp& b) {
        return a.date != b.date ? a.date < b.date : a.time < b.time;
    }
};

// One column value of a fetched row: typed as the server returns it, so that
// callers may sort by a time or a number and still read every field as text.
// NULL is monostate; SMALLINT/INTEGER/BIGINT (and BOOLEAN) are qint64; scaled
// numerics and floating point are double; CHAR/VARCHAR are QString; TIMESTAMP
// is Timestamp, DATE is QDate and TIME is QTime.
using Value = std::variant<std::monostate, qint64, double, QString, Timestamp, QDate, QTime>;

class PreparedSelect;

// A select whose rows are walked or searched. open() starts the transaction
// when it is not active, runs the statement and fetches every row.
class DataSet {
public:
    DataSet(Database& database, Transaction& transaction);
    ~DataSet();

    void setSelectSql(const QString& sql) { FSelectSql = sql; }
    const QString& selectSql() const { return FSelectSql; }
    void open();
    // Runs the prepared statement with these values for its parameters
    // (selectSql is not used).
    void open(PreparedSelect& statement, const QStringList& values);
    void close() noexcept;
    bool active() const { return FActive; }

    int recordCount() const { return static_cast<int>(FRows.size()); }
    bool eof() const { return FCurrent >= FRows.size(); }
    void first() { FCurrent = 0; }
    void next() {
        if (FCurrent < FRows.size())
            ++FCurrent;
    }

    // Exact, case-sensitive comparison of the column's text with value;
    // moves to the row found.
    bool locate(const QString& column, const QString& value);

    // Field of the current row by column name (case-insensitive). Text
    // without the pad blanks of CHAR columns; NULL reads as empty text or 0.
    // fieldAsInteger converts a text value and rounds a double; a value that
    // is no integer of int's range throws FbError naming column and value.
    // Throws FbError for an unknown column or when there is no current row.
    QString fieldAsString(const QString& column) const;
    int fieldAsInteger(const QString& column) const;
    const Value& field(const QString& column) const;

    const QStringList& columns() const { return FColumns; }
    const std::vector<std::vector<Value>>& rows() const { return FRows; }
    std::vector<std::vector<Value>>& rows() { return FRows; }

    static QString toText(const Value& value);

private:
    int columnIndex(const QString& column) const;

    Database& FDatabase;
    Transaction& FTransaction;
    QString FSelectSql;
    bool FActive = false;
    QStringList FColumns;
    std::vector<std::vector<Value>> FRows;
    std::size_t FCurrent = 0;
};

struct StatementHandle;

// A select prepared once on its attachment and run again and again with new
// values for its parameters ("?"), so that the server parses, compiles and
// optimises it once instead of at every run. Values go to the server as
// values, never as part of the text. Every parameter takes text: it must be
// compared with a CHAR or VARCHAR column (or cast to one).
class PreparedSelect {
public:
    explicit PreparedSelect(Database& database);
    ~PreparedSelect(); // frees the statement; never throws
    PreparedSelect(const PreparedSelect&) = delete;
    PreparedSelect& operator=(const PreparedSelect&) = delete;

    // Prepares sql on the database's current attachment, in the transaction
    // (started when not active). Throws FbError; the statement is then unprepared.
    void prepare(Transaction& transaction, const QString& sql);
    // Frees the statement (after a failure, say); the next use prepares anew.
    void unprepare() noexcept;
    // Prepared with this text on the attachment that the database has now.
    bool preparedFor(const QString& sql) const;
    const QString& sql() const { return FSql; }

    // Whether every value can stand in its parameter: a text longer than the
    // parameter's column (blanks at its end aside) can never equal a value
    // of that column, and the server would refuse it rather than compare it.
    // Throws FbError when the count of values is not the count of parameters.
    bool fits(const QStringList& values) const;

    Database& database() const { return FDatabase; }
    StatementHandle& handle() const;

private:
    Database& FDatabase;
    QString FSql;
    quint64 FAttachmentNumber = 0;
    std::unique_ptr<StatementHandle> FHandle;
};

// An executed statement (insert, update, delete) in the given transaction.
class Query {
public:
    Query(Database& database, Transaction& transaction);

    void setSql(const QString& sql) { FSql = sql; }
    const QString& sql() const { return FSql; }
    void execQuery(); // starts the transaction when it is not active

private:
    Database& FDatabase;
    Transaction& FTransaction;
    QString FSql;
};

// Runs the statements in one transaction of their own and commits it. On a
// failure the transaction is rolled back and the failure passes on. sent (if
// set) sees each statement just before it runs.
void RunInOneTransaction(Database& database, const QStringList& statements,
                         const std::function<void(const QString&)>& sent = {});

} // namespace numora::fb
