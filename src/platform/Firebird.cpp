#include "platform/Firebird.h"

#include "platform/AnsiCodec.h"
#include "platform/Text.h"

#include <QFile>

#include <firebird/Interface.h>
#include <ibase.h>
#include <iberror.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace numora::fb {

using Firebird::CheckStatusWrapper;
using Firebird::FbException;
using Firebird::IAttachment;
using Firebird::IMaster;
using Firebird::IMessageMetadata;
using Firebird::IProvider;
using Firebird::IResultSet;
using Firebird::IStatement;
using Firebird::IStatus;
using Firebird::ITransaction;
using Firebird::IUtil;
using Firebird::IXpbBuilder;
using Firebird::ThrowStatusWrapper;

struct TransactionHandle {
    ITransaction* transaction = nullptr;
};

namespace {

IMaster* master() {
    static IMaster* const instance = Firebird::fb_get_master_interface();
    return instance;
}

IUtil* util() {
    static IUtil* const instance = master()->getUtilInterface();
    return instance;
}

// A status vector for one call sequence; disposed however the sequence ends.
class ScopedStatus : public ThrowStatusWrapper {
public:
    ScopedStatus() : ThrowStatusWrapper(master()->getStatus()) {}
    ~ScopedStatus() { dispose(); }
    ScopedStatus(const ScopedStatus&) = delete;
    ScopedStatus& operator=(const ScopedStatus&) = delete;
};

// Ends a handle without throwing: the polite call (close, free, rollback,
// detach) releases the interface when it succeeds; when it fails, for instance
// because the connection is gone, the interface is released all the same.
template <typename T, typename End> void endQuietly(T*& handle, End end) noexcept {
    if (!handle)
        return;
    CheckStatusWrapper status(master()->getStatus());
    end(handle, &status);
    if (status.getState() & IStatus::STATE_ERRORS)
        handle->release();
    status.dispose();
    handle = nullptr;
}

void closeResultSet(IResultSet*& rs) noexcept {
    endQuietly(rs, [](IResultSet* h, CheckStatusWrapper* s) { h->close(s); });
}
void freeStatement(IStatement*& stmt) noexcept {
    endQuietly(stmt, [](IStatement* h, CheckStatusWrapper* s) { h->free(s); });
}
void rollbackTransaction(ITransaction*& tra) noexcept {
    endQuietly(tra, [](ITransaction* h, CheckStatusWrapper* s) { h->rollback(s); });
}

} // namespace

// Cuts an attachment whose call has not come back by its deadline: a server
// that stops answering (a stopped process, a host gone without a reset)
// would otherwise hold the calling thread for as long as TCP keeps trying.
// Cancelling with fb_cancel_abort from this thread closes the connection,
// and the waiting call then fails.
class CallWatchdog {
public:
    CallWatchdog() : FThread([this] { run(); }) {}
    ~CallWatchdog() {
        {
            const std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Watches one call for the lifetime of the object. It holds a reference
    // of its own to the attachment: a detach that succeeds releases the
    // caller's, and a cancel that fires just then must still find the
    // attachment alive.
    class Armed {
    public:
        Armed(CallWatchdog& watchdog, IAttachment* attachment, std::chrono::milliseconds limit)
            : FWatchdog(watchdog), FAttachment(attachment) {
            if (FAttachment)
                FAttachment->addRef();
            {
                const std::lock_guard lock(watchdog.FMutex);
                watchdog.FTarget = attachment;
                watchdog.FDeadline = std::chrono::steady_clock::now() + limit;
                watchdog.FFired = false;
            }
            watchdog.FWake.notify_one();
        }
        // Waits for a cancel in progress, then lets the attachment go.
        ~Armed() {
            {
                const std::lock_guard lock(FWatchdog.FMutex);
                FWatchdog.FTarget = nullptr;
            }
            if (FAttachment)
                FAttachment->release();
        }
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;

        bool fired() const {
            const std::lock_guard lock(FWatchdog.FMutex);
            return FWatchdog.FFired;
        }

    private:
        CallWatchdog& FWatchdog;
        IAttachment* FAttachment;
    };

private:
    void run() {
        std::unique_lock lock(FMutex);
        while (!FStop) {
            if (!FTarget) {
                FWake.wait(lock);
                continue;
            }
            if (FWake.wait_until(lock, FDeadline) == std::cv_status::no_timeout)
                continue; // disarmed, re-armed or stopping
            if (FTarget && std::chrono::steady_clock::now() >= FDeadline) {
                CheckStatusWrapper status(master()->getStatus());
                FTarget->cancelOperation(&status, fb_cancel_abort);
                status.dispose();
                FFired = true;
                FTarget = nullptr;
            }
        }
    }

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    IAttachment* FTarget = nullptr;
    std::chrono::steady_clock::time_point FDeadline;
    bool FFired = false;
    bool FStop = false;
    std::thread FThread;
};

// The attachment with the provider that made it; a failed detach still
// releases both.
struct Connection {
    Connection() : provider(master()->getDispatcher()) {}
    ~Connection() {
        if (attachment) {
            CheckStatusWrapper status(master()->getStatus());
            {
                // A server that stopped answering must not hold the program's end.
                const CallWatchdog::Armed armed(watchdog, attachment,
                                                std::min(callTimeout, kDetachTimeout));
                attachment->detach(&status);
            }
            if (status.getState() & IStatus::STATE_ERRORS)
                attachment->release();
            status.dispose();
        }
        provider->release();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static constexpr std::chrono::milliseconds kDetachTimeout{2000};

    IProvider* provider;
    IAttachment* attachment = nullptr;
    unsigned dialect = 3;
    QString host; // for the client's network message
    std::chrono::milliseconds callTimeout{10000};
    CallWatchdog watchdog;
};

namespace {

// Owners for the handles of one statement.
struct ResultSetOwner {
    IResultSet* handle = nullptr;
    ~ResultSetOwner() { closeResultSet(handle); }
};
struct StatementOwner {
    IStatement* handle = nullptr;
    ~StatementOwner() { freeStatement(handle); }
};
struct MetadataOwner {
    IMessageMetadata* handle = nullptr;
    ~MetadataOwner() {
        if (handle)
            handle->release();
    }
};
struct XpbOwner {
    IXpbBuilder* handle = nullptr;
    ~XpbOwner() {
        if (handle)
            handle->dispose();
    }
};

// The host part of "host:alias", "host/port:alias" or "[v6]/port:alias";
// empty for a local database name.
QString hostOf(const QString& databaseName) {
    QString host;
    if (databaseName.startsWith(u'[')) {
        const qsizetype close = databaseName.indexOf(u']');
        if (close < 0)
            return {};
        host = databaseName.mid(1, close - 1);
    } else {
        const qsizetype colon = databaseName.indexOf(u':');
        if (colon <= 0)
            return {};
        host = databaseName.left(colon);
        const qsizetype slash = host.indexOf(u'/');
        if (slash >= 0)
            host.truncate(slash);
    }
    return host;
}

// The codes with which a refused, failed or lost connection is reported.
bool isNetworkCode(ISC_STATUS code) {
    switch (code) {
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_net_server_shutdown:
    case isc_connect_reject: // also what a server that never answers the attach gives
        return true;
    default:
        return false;
    }
}

FbError makeError(IStatus* status, const QString& host) {
    QByteArray text(4096, Qt::Uninitialized);
    unsigned length = util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    if (length >= static_cast<unsigned>(text.size())) {
        text.resize(64 * 1024);
        length = util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    }
    text.truncate(std::min<qsizetype>(length, text.size()));

    // The client's lines, the further ones already marked with '-'.
    QString message = AnsiCodec::toUnicode(text).trimmed();

    long first = 0;
    bool network = false;
    for (const ISC_STATUS* v = status->getErrors(); v && v[0] != isc_arg_end;) {
        if (v[0] == isc_arg_gds) {
            if (first == 0)
                first = static_cast<long>(v[1]);
            network = network || isNetworkCode(v[1]);
        }
        v += v[0] == isc_arg_cstring ? 3 : 2;
    }

    // A connection lost after the attach reads "Error reading data from the
    // connection." only; the program ends on a lost connection by looking for
    // the client's own first line, so it is put in front.
    static const QString kNetworkRequest = QStringLiteral("network request to host");
    if (network && !host.isEmpty() && !message.contains(kNetworkRequest)) {
        message = QStringLiteral("Unable to complete network request to host \"%1\".\n-%2")
                      .arg(host, message);
    }
    return FbError(message, first);
}

// Runs one sequence of client calls; a client failure becomes an FbError.
template <typename F> auto guarded(const QString& host, F&& f) {
    try {
        return f();
    } catch (const FbException& e) {
        throw makeError(e.getStatus(), host);
    }
}

// Runs one sequence of calls on an attachment under its deadline. A call cut
// by the watchdog is reported as the lost connection that it is now.
template <typename F> auto onServer(Connection& c, F&& f) {
    const CallWatchdog::Armed armed(c.watchdog, c.attachment, c.callTimeout);
    try {
        return f();
    } catch (const FbException& e) {
        if (!armed.fired())
            throw makeError(e.getStatus(), c.host);
        throw FbError(QStringLiteral("Unable to complete network request to host \"%1\".\n"
                                     "-The server did not answer within %2 seconds.")
                          .arg(c.host)
                          .arg(c.callTimeout.count() / 1000.0),
                      isc_network_error, true);
    }
}

// The client library installs handlers for the stop signals when it first
// connects, and they do not end the program; the process keeps its own.
class StopSignalsKept {
public:
    StopSignalsKept() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], nullptr, &FSaved[i]);
    }
    ~StopSignalsKept() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &FSaved[i], nullptr);
    }
    StopSignalsKept(const StopSignalsKept&) = delete;
    StopSignalsKept& operator=(const StopSignalsKept&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction FSaved[std::size(kSignals)] = {};
};

// Text from the database: ASCII is taken as is, anything else is converted
// from the code page (no character set is set on the connection).
QString textOf(const char* bytes, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return AnsiCodec::toUnicode(QByteArray(bytes, length));
    }
    return QString::fromLatin1(bytes, length);
}

// ISC_DATE counts days from 1858-11-17 (Julian day 2400001); ISC_TIME counts
// ten-thousandths of a second from midnight.
QDate dateOf(ISC_DATE date) {
    return QDate::fromJulianDay(static_cast<qint64>(date) + 2400001);
}
QTime timeOf(ISC_TIME time) {
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(time / 10));
}

struct Column {
    unsigned type;
    unsigned offset;
    unsigned nullOffset;
    unsigned length;
    int scale;
};

template <typename T> T read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

Value integerValue(qint64 raw, int scale) {
    if (scale == 0)
        return raw;
    // Dividing by an exact power of ten keeps 1234.5 from reading as 1234.4999...
    return scale < 0 ? static_cast<double>(raw) / std::pow(10.0, -scale)
                     : static_cast<double>(raw) * std::pow(10.0, scale);
}

Value valueOf(const Column& c, const unsigned char* message) {
    if (read<short>(message + c.nullOffset))
        return std::monostate{};
    const unsigned char* at = message + c.offset;
    switch (c.type) {
    case SQL_TEXT: {
        // CHAR values come without their pad blanks.
        qsizetype length = c.length;
        const char* bytes = reinterpret_cast<const char*>(at);
        while (length > 0 && bytes[length - 1] == ' ')
            --length;
        return textOf(bytes, length);
    }
    case SQL_VARYING:
        return textOf(reinterpret_cast<const char*>(at) + sizeof(short), read<unsigned short>(at));
    case SQL_SHORT:
        return integerValue(read<qint16>(at), c.scale);
    case SQL_LONG:
        return integerValue(read<qint32>(at), c.scale);
    case SQL_INT64:
        return integerValue(read<qint64>(at), c.scale);
    case SQL_FLOAT:
        return static_cast<double>(read<float>(at));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return read<double>(at);
    case SQL_TIMESTAMP: {
        const auto ts = read<ISC_TIMESTAMP>(at);
        return Timestamp{dateOf(ts.timestamp_date), ts.timestamp_time};
    }
    case SQL_TYPE_DATE:
        return dateOf(read<ISC_DATE>(at));
    case SQL_TYPE_TIME:
        return timeOf(read<ISC_TIME>(at));
    case SQL_BOOLEAN:
        return static_cast<qint64>(*at != 0);
    default:
        return std::monostate{}; // SQL_NULL; other types are refused at prepare
    }
}

bool isReadable(unsigned type) {
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BOOLEAN:
    case SQL_NULL:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void fail(const QString& message) {
    throw FbError(message, 0);
}

} // namespace

FbError::FbError(const QString& message, long code, bool timedOut)
    : std::runtime_error(message.toStdString()), FMessage(message), FCode(code),
      FTimedOut(timedOut) {}

// ---------------------------------------------------------------- Database

Database::Database() = default;

Database::~Database() {
    disconnect();
}

int Database::sqlDialect() const {
    return FConnection ? static_cast<int>(FConnection->dialect) : FRequestedDialect;
}

bool Database::connected() const {
    return FConnection != nullptr;
}

Connection& Database::connection() const {
    if (!FConnection)
        fail(QStringLiteral("Database %1 is not connected.").arg(FDatabaseName));
    return *FConnection;
}

void Database::connect() {
    disconnect();
    auto c = std::make_unique<Connection>();
    c->host = hostOf(FDatabaseName);
    c->callTimeout = std::chrono::milliseconds(TimeoutMs);
    guarded(c->host, [&] {
        const StopSignalsKept keep;
        ScopedStatus status;
        XpbOwner dpb{util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0)};
        dpb.handle->insertString(&status, isc_dpb_user_name, FUserName.toUtf8().constData());
        dpb.handle->insertString(&status, isc_dpb_password, FPassword.toUtf8().constData());
        dpb.handle->insertInt(&status, isc_dpb_sql_dialect, FRequestedDialect);
        // Bounds the connect and the server's answer to it, in whole seconds.
        dpb.handle->insertInt(&status, isc_dpb_connect_timeout,
                              std::max(1, (TimeoutMs + 999) / 1000));
        c->attachment = c->provider->attachDatabase(
            &status, QFile::encodeName(FDatabaseName).constData(),
            dpb.handle->getBufferLength(&status), dpb.handle->getBuffer(&status));
    });
    onServer(*c, [&] {
        // The database's own dialect; a dialect-1 database is worked with in dialect 1.
        ScopedStatus status;
        const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
        unsigned char info[32] = {};
        c->attachment->getInfo(&status, sizeof items, items, sizeof info, info);
        unsigned own = 1;
        if (info[0] == isc_info_db_sql_dialect) {
            const unsigned length = info[1] | (info[2] << 8);
            if (length >= 1 && length <= 4) {
                own = 0;
                for (unsigned i = 0; i < length; ++i)
                    own |= static_cast<unsigned>(info[3 + i]) << (8 * i);
            }
        }
        c->dialect = std::min(static_cast<unsigned>(FRequestedDialect), own);
    });
    FConnection = std::move(c);
}

void Database::disconnect() noexcept {
    FConnection.reset();
}

// ------------------------------------------------------------- Transaction

Transaction::Transaction(Database& database)
    : FDatabase(database), FHandle(std::make_unique<TransactionHandle>()) {}

Transaction::~Transaction() {
    if (!FHandle->transaction)
        return;
    if (!FDatabase.connected()) {
        rollbackTransaction(FHandle->transaction);
        return;
    }
    Connection& c = FDatabase.connection();
    const CallWatchdog::Armed armed(c.watchdog, c.attachment, c.callTimeout);
    rollbackTransaction(FHandle->transaction);
}

bool Transaction::active() const {
    return FHandle->transaction != nullptr;
}

TransactionHandle& Transaction::handle() const {
    return *FHandle;
}

void Transaction::start() {
    if (active())
        fail(QStringLiteral("Transaction is already active."));
    Connection& c = FDatabase.connection();
    FHandle->transaction = onServer(c, [&] {
        ScopedStatus status;
        return c.attachment->startTransaction(&status, 0, nullptr);
    });
}

void Transaction::commit() {
    if (!active())
        fail(QStringLiteral("Transaction is not active."));
    onServer(FDatabase.connection(), [&] {
        ScopedStatus status;
        FHandle->transaction->commit(&status);
    });
    FHandle->transaction = nullptr; // a successful commit released the interface
}

void Transaction::rollback() {
    if (!active())
        fail(QStringLiteral("Transaction is not active."));
    onServer(FDatabase.connection(), [&] {
        ScopedStatus status;
        FHandle->transaction->rollback(&status);
    });
    FHandle->transaction = nullptr;
}

// ----------------------------------------------------------------- DataSet

namespace {

// Prepares, opens the cursor, fetches every row and closes cursor and statement.
void fetchAll(Connection& c, ITransaction* tra, const QByteArray& sql, QStringList& names,
              std::vector<std::vector<Value>>& rows) {
    onServer(c, [&] {
        ScopedStatus status;
        StatementOwner stmt{c.attachment->prepare(&status, tra, static_cast<unsigned>(sql.size()),
                                                  sql.constData(), c.dialect,
                                                  IStatement::PREPARE_PREFETCH_METADATA)};
        MetadataOwner meta{stmt.handle->getOutputMetadata(&status)};
        const unsigned count = meta.handle->getCount(&status);

        std::vector<Column> columns;
        columns.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            const char* alias = meta.handle->getAlias(&status, i);
            const QString name = textOf(alias, static_cast<qsizetype>(std::strlen(alias)));
            const unsigned type = meta.handle->getType(&status, i) & ~1u;
            if (!isReadable(type))
                fail(QStringLiteral("Column %1 has a type (%2) that cannot be read.")
                         .arg(name)
                         .arg(type));
            names.append(name);
            columns.push_back(
                {type, meta.handle->getOffset(&status, i), meta.handle->getNullOffset(&status, i),
                 meta.handle->getLength(&status, i), meta.handle->getScale(&status, i)});
        }

        std::vector<unsigned char> message(meta.handle->getMessageLength(&status));
        ResultSetOwner rs{stmt.handle->openCursor(&status, tra, nullptr, nullptr, meta.handle, 0)};
        while (rs.handle->fetchNext(&status, message.data()) == IStatus::RESULT_OK) {
            std::vector<Value>& row = rows.emplace_back();
            row.reserve(count);
            for (const Column& column : columns)
                row.push_back(valueOf(column, message.data()));
        }
        rs.handle->close(&status);
        rs.handle = nullptr;
        stmt.handle->free(&status);
        stmt.handle = nullptr;
    });
}

} // namespace

DataSet::DataSet(Database& database, Transaction& transaction)
    : FDatabase(database), FTransaction(transaction) {}

DataSet::~DataSet() {
    close();
}

void DataSet::close() noexcept {
    FActive = false;
    FColumns.clear();
    FRows.clear();
    FCurrent = 0;
}

void DataSet::open() {
    close();
    Connection& c = FDatabase.connection();
    if (!FTransaction.active())
        FTransaction.start();
    ITransaction* tra = FTransaction.handle().transaction;
    const QByteArray sql = AnsiCodec::fromUnicode(FSelectSql);
    try {
        fetchAll(c, tra, sql, FColumns, FRows);
    } catch (...) {
        close(); // no half-read result
        throw;
    }
    FActive = true;
}

int DataSet::columnIndex(const QString& column) const {
    for (qsizetype i = 0; i < FColumns.size(); ++i) {
        if (FColumns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

const Value& DataSet::field(const QString& column) const {
    const int index = columnIndex(column);
    if (index < 0)
        fail(QStringLiteral("Field \"%1\" not found.").arg(column));
    if (eof())
        fail(QStringLiteral("No current row to read the field \"%1\" from.").arg(column));
    return FRows[FCurrent][static_cast<std::size_t>(index)];
}

QString DataSet::fieldAsString(const QString& column) const {
    return toText(field(column));
}

int DataSet::fieldAsInteger(const QString& column) const {
    const Value& value = field(column);
    const auto outOfRange = [&](const QString& text) {
        return FbError(QStringLiteral("'%1' of the field \"%2\" is not a valid integer value.")
                           .arg(text, column),
                       0);
    };
    if (std::holds_alternative<std::monostate>(value))
        return 0;
    if (const auto* i = std::get_if<qint64>(&value)) {
        if (*i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max())
            throw outOfRange(toText(value));
        return static_cast<int>(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        const double rounded = std::round(*d);
        if (!(rounded >= std::numeric_limits<int>::min() &&
              rounded <= std::numeric_limits<int>::max()))
            throw outOfRange(toText(value));
        return static_cast<int>(rounded);
    }
    const QString text = toText(value);
    const std::optional<int> parsed =
        std::holds_alternative<QString>(value) ? ParseDecimal(TrimBlanks(text)) : std::nullopt;
    if (!parsed)
        throw outOfRange(text);
    return *parsed;
}

bool DataSet::locate(const QString& column, const QString& value) {
    const int index = columnIndex(column);
    if (index < 0)
        fail(QStringLiteral("Field \"%1\" not found.").arg(column));
    for (std::size_t r = 0; r < FRows.size(); ++r) {
        if (toText(FRows[r][static_cast<std::size_t>(index)]) == value) {
            FCurrent = r;
            return true;
        }
    }
    return false;
}

QString DataSet::toText(const Value& value) {
    struct Format {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(qint64 v) const { return QString::number(v); }
        QString operator()(double v) const { return QString::number(v, 'g', 15); }
        QString operator()(const QString& v) const { return v; }
        QString operator()(const Timestamp& v) const {
            // As the server writes a timestamp as text: four decimals.
            return v.date.toString(QStringLiteral("yyyy-MM-dd ")) +
                   QTime::fromMSecsSinceStartOfDay(static_cast<int>(v.time / 10))
                       .toString(QStringLiteral("hh:mm:ss.")) +
                   QStringLiteral("%1").arg(v.time % 10000, 4, 10, QLatin1Char('0'));
        }
        QString operator()(const QDate& v) const {
            return v.toString(QStringLiteral("yyyy-MM-dd"));
        }
        QString operator()(const QTime& v) const {
            return v.toString(QStringLiteral("hh:mm:ss.zzz"));
        }
    };
    return std::visit(Format{}, value);
}

// ------------------------------------------------------------------- Query

Query::Query(Database& database, Transaction& transaction)
    : FDatabase(database), FTransaction(transaction) {}

void Query::execQuery() {
    Connection& c = FDatabase.connection();
    if (!FTransaction.active())
        FTransaction.start();
    ITransaction* tra = FTransaction.handle().transaction;
    const QByteArray sql = AnsiCodec::fromUnicode(FSql);
    onServer(c, [&] {
        ScopedStatus status;
        c.attachment->execute(&status, tra, static_cast<unsigned>(sql.size()), sql.constData(),
                              c.dialect, nullptr, nullptr, nullptr, nullptr);
    });
}

void RunInOneTransaction(Database& database, const QStringList& statements,
                         const std::function<void(const QString&)>& sent) {
    Transaction transaction(database);
    Query query(database, transaction);
    try {
        transaction.start();
        for (const QString& statement : statements) {
            query.setSql(statement);
            if (sent)
                sent(statement);
            query.execQuery();
        }
        transaction.commit();
    } catch (...) {
        if (transaction.active()) {
            try {
                transaction.rollback();
            } catch (const FbError&) {
                // The first failure is the one to report; a transaction that
                // cannot be rolled back here ends with its connection.
            }
        }
        throw;
    }
}

} // namespace numora::fb
