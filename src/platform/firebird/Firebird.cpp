/*
 * Runs SQL on a Firebird server through the client's object interface and hands results back as
 * rows held in memory. Database owns the attachment; the transaction, data set, prepared select
 * and query classes keep a reference to it, so the Database must outlive them. Calls that wait for
 * the server run under the connection's watchdog, except the attach, which has a timeout of its
 * own. DataSet and Query start their transaction when it is not active but do not end it, so
 * committing is left to the caller. An attachment number tells a prepared statement that its
 * attachment has been replaced.
 */
#include "platform/firebird/Firebird.h"

#include "platform/firebird/Client.h"
#include "platform/firebird/Connection.h"
#include "platform/firebird/KeptSignals.h"
#include "platform/firebird/Values.h"
#include "platform/service/Log.h"
#include "platform/text/AnsiCodec.h"
#include "platform/text/Text.h"

#include <QFile>

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace numora::fb {

using Firebird::IResultSet;
using Firebird::IStatement;
using Firebird::IStatus;
using Firebird::ITransaction;
using Firebird::IXpbBuilder;

struct TransactionHandle {
    Owned<ITransaction> transaction;
};

// Where one text parameter lies in the input message.
struct Parameter {
    unsigned type; // SQL_TEXT or SQL_VARYING
    unsigned offset;
    unsigned nullOffset;
    unsigned length; // bytes
};

// What one prepare yields. The offsets in parameters and columns belong to the input and output
// metadata beside them, so the parts are built together and replaced together, never one at a
// time.
struct StatementHandle {
    Owned<IStatement> statement;
    Owned<Firebird::IMessageMetadata> input;
    Owned<Firebird::IMessageMetadata> output;
    std::vector<Parameter> parameters;
    std::vector<unsigned char> inputMessage;
    QStringList names;
    std::vector<Column> columns;
    unsigned outputLength = 0;
};

namespace {

// Reports a failure found on this side, with code 0. OnServer catches only Firebird::FbException,
// so an error raised here inside its calls passes through unchanged.
[[noreturn]] void fail(const QString& message) {
    throw FbError(message, 0);
}

} // namespace

FbError::FbError(const QString& message, long code, bool timedOut)
    : std::runtime_error(message.toStdString()), FMessage(message), FCode(code),
      FTimedOut(timedOut) {}

// ---------------------------------------------------------------- Database

// The attachment that abortCalls cuts, with a reference of its own, so that
// a detach on the owning thread never leaves it dangling.
struct Database::AbortTarget {
    std::mutex mutex;
    Firebird::IAttachment* attachment = nullptr;

    // The new reference is taken before the pointer is published, and the old one dropped after it
    // is replaced, so the pointer seen under the mutex always has a reference behind it. Setting
    // the same attachment again is harmless for that reason too.
    void set(Firebird::IAttachment* target) noexcept {
        if (target)
            target->addRef();
        Firebird::IAttachment* old = nullptr;
        {
            const std::lock_guard lock(mutex);
            old = std::exchange(attachment, target);
        }
        if (old)
            old->release();
    }
};

Database::Database() : FAbortTarget(std::make_unique<AbortTarget>()) {}

Database::Settings Database::settings() const {
    return {FDatabaseName, FUserName, FPassword, FRequestedDialect};
}

// Changes only what the next connect() will use; an attachment that is already open stays as it
// is.
void Database::setSettings(const Settings& settings) {
    FDatabaseName = settings.databaseName;
    FUserName = settings.userName;
    FPassword = settings.password;
    FRequestedDialect = settings.dialect;
}

// May run on another thread than the call it cuts. The mutex is held through the cancel, so a
// disconnect() at the same moment waits in set() until the cancel is done. During connect() there
// is no target yet and this does nothing. Afterwards connected() still returns true, until
// disconnect() drops the connection.
void Database::abortCalls() noexcept {
    const std::lock_guard lock(FAbortTarget->mutex);
    if (!FAbortTarget->attachment)
        return;
    Firebird::CheckStatusWrapper status(master()->getStatus());
    FAbortTarget->attachment->cancelOperation(&status, fb_cancel_abort);
    status.dispose();
}

Database::~Database() {
    disconnect();
}

int Database::sqlDialect() const {
    return FConnection ? static_cast<int>(FConnection->dialect) : FRequestedDialect;
}

// Tells that a Connection object exists, not that the server still answers: a connection that was
// cut or lost counts as connected until disconnect().
bool Database::connected() const {
    return FConnection != nullptr;
}

Connection& Database::connection() const {
    if (!FConnection)
        fail(QStringLiteral("Database %1 is not connected.").arg(FDatabaseName));
    return *FConnection;
}

// The old connection goes first and the new one is built in a local, which becomes FConnection
// only at the end. A failure at any step therefore leaves the database disconnected, not half
// connected.
void Database::connect() {
    disconnect();
    auto c = std::make_unique<Connection>();
    c->host = HostOf(FDatabaseName);
    c->callTimeout = std::chrono::milliseconds(TimeoutMs);
    // Raised even for an attempt that fails, so a statement prepared on an earlier attachment can
    // never match the number of a later one.
    ++FAttachmentNumber;
    // The watchdog has no attachment to cut yet, so the connect timeout in the parameter block
    // bounds this step. It is rounded up to whole seconds and is at least one: 1500 ms gives 2,
    // and 0 gives 1.
    Guarded(c->host, [&] {
        const KeptSignals keep;
        ScopedStatus status;
        const Owned<IXpbBuilder> dpb(util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, FUserName.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_password, FPassword.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, FRequestedDialect);
        // Bounds the connect and the server's answer to it, in whole seconds.
        dpb->insertInt(&status, isc_dpb_connect_timeout, std::max(1, (TimeoutMs + 999) / 1000));
        c->attachment.reset(
            c->provider->attachDatabase(&status, QFile::encodeName(FDatabaseName).constData(),
                                        dpb->getBufferLength(&status), dpb->getBuffer(&status)));
    });
    OnServer(*c, [&] {
        // The database's own dialect; a dialect-1 database is worked with in dialect 1.
        ScopedStatus status;
        const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
        unsigned char info[32] = {};
        c->attachment->getInfo(&status, sizeof items, items, sizeof info, info);
        // Dialect 1 is assumed when the reply does not hold the item asked for or its length is
        // not 1 to 4 bytes.
        unsigned own = 1;
        if (info[0] == isc_info_db_sql_dialect) {
            // The reply is the item byte, a two-byte length and the value, both with the lowest
            // byte first: a length of 04 00 followed by 03 00 00 00 is dialect 3.
            const unsigned length = info[1] | (info[2] << 8);
            if (length >= 1 && length <= 4) {
                own = 0;
                for (unsigned i = 0; i < length; ++i)
                    own |= static_cast<unsigned>(info[3 + i]) << (8 * i);
            }
        }
        // The lower of the two wins: 3 requested on a dialect-1 database gives 1, and so does 1
        // requested on a dialect-3 database.
        c->dialect = std::min(static_cast<unsigned>(FRequestedDialect), own);
    });
    qCDebug(lcDb, "Connected to %s as %s, dialect %u", qPrintable(FDatabaseName),
            qPrintable(FUserName), c->dialect);
    // From here on abortCalls() can reach the attachment. This has to come before the move, which
    // leaves c empty.
    FAbortTarget->set(c->attachment.get());
    FConnection = std::move(c);
}

// The abort target is cleared first, which waits for a cancel in progress and gives back its extra
// reference; only then does the destructor of Connection detach. Without a connection both steps
// do nothing.
void Database::disconnect() noexcept {
    FAbortTarget->set(nullptr);
    FConnection.reset();
}

// ------------------------------------------------------------- Transaction

Transaction::Transaction(Database& database)
    : FDatabase(database), FHandle(std::make_unique<TransactionHandle>()) {}

// Work that was not committed is lost here: resetting the owner rolls the transaction back through
// EndQuietly, which swallows a failure.
Transaction::~Transaction() {
    if (!FHandle->transaction || !FDatabase.connected())
        return; // a transaction of a closed connection ends with its handle
    // The rollback of a server that stopped answering is cut like any call.
    Connection& c = FDatabase.connection();
    const CallWatchdog::Armed armed(c.watchdog, c.attachment.get(), c.callTimeout);
    FHandle->transaction.reset();
}

bool Transaction::active() const {
    return FHandle->transaction != nullptr;
}

TransactionHandle& Transaction::handle() const {
    return *FHandle;
}

// The empty parameter block asks for the default transaction options. When the call throws, the
// owner is never set and active() stays false.
void Transaction::start() {
    if (active())
        fail(QStringLiteral("Transaction is already active."));
    Connection& c = FDatabase.connection();
    FHandle->transaction.reset(OnServer(c, [&] {
        ScopedStatus status;
        return c.attachment->startTransaction(&status, 0, nullptr);
    }));
}

// When the commit fails, the exception skips the release() below and the transaction stays active,
// so the caller can still roll it back, as RunInOneTransaction does.
void Transaction::commit() {
    if (!active())
        fail(QStringLiteral("Transaction is not active."));
    OnServer(FDatabase.connection(), [&] {
        ScopedStatus status;
        FHandle->transaction->commit(&status);
    });
    FHandle->transaction.release(); // a successful commit released the interface
}

void Transaction::rollback() {
    if (!active())
        fail(QStringLiteral("Transaction is not active."));
    OnServer(FDatabase.connection(), [&] {
        ScopedStatus status;
        FHandle->transaction->rollback(&status);
    });
    // Like a commit, a successful rollback has already released the interface; the owner must let
    // go of it without ending it a second time.
    FHandle->transaction.release();
}

// ----------------------------------------------------------------- DataSet

namespace {

// The columns of an output message, by name.
void describeColumns(Firebird::ThrowStatusWrapper* status, Firebird::IMessageMetadata* meta,
                     QStringList& names, std::vector<Column>& columns) {
    const unsigned count = meta->getCount(status);
    columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const char* alias = meta->getAlias(status, i);
        const QString name = TextOf(alias, static_cast<qsizetype>(std::strlen(alias)));
        // The lowest bit of an SQL type only says that the column may be NULL. Clearing it leaves
        // one value per type to test: 449 becomes 448, which is SQL_VARYING.
        const unsigned type = meta->getType(status, i) & ~1u;
        if (!IsReadable(type))
            fail(QStringLiteral("Column %1 has a type (%2) that cannot be read.")
                     .arg(name)
                     .arg(type));
        // Names and columns grow together, so one index serves both lists and the values of each
        // fetched row.
        names.append(name);
        columns.push_back({type, meta->getOffset(status, i), meta->getNullOffset(status, i),
                           meta->getLength(status, i), meta->getScale(status, i)});
    }
}

// Fetches every row of an open cursor and closes it.
void fetchRows(Firebird::ThrowStatusWrapper* status, Owned<IResultSet> rs,
               const std::vector<Column>& columns, unsigned messageLength,
               std::vector<std::vector<Value>>& rows) {
    // One buffer serves the whole cursor and is overwritten by each fetch, so a Value must not
    // point into it. Errors arrive as exceptions from the throwing status; the loop ends normally
    // at the first result other than RESULT_OK.
    std::vector<unsigned char> message(messageLength);
    while (rs->fetchNext(status, message.data()) == IStatus::RESULT_OK) {
        std::vector<Value>& row = rows.emplace_back();
        row.reserve(columns.size());
        for (const Column& column : columns)
            row.push_back(ValueOf(column, message.data()));
    }
    // A successful close releases the interface itself.
    rs->close(status);
    rs.release();
}

// Prepares, opens the cursor, fetches every row and closes cursor and statement.
void fetchAll(Connection& c, ITransaction* tra, const QByteArray& sql, QStringList& names,
              std::vector<std::vector<Value>>& rows) {
    // The watchdog is armed once for the whole sequence, so the call timeout covers the prepare,
    // all the fetches and the free together. A long result has to arrive within that one deadline.
    OnServer(c, [&] {
        ScopedStatus status;
        Owned<IStatement> stmt(
            c.attachment->prepare(&status, tra, static_cast<unsigned>(sql.size()), sql.constData(),
                                  c.dialect, IStatement::PREPARE_PREFETCH_METADATA));
        const Owned<Firebird::IMessageMetadata> meta(stmt->getOutputMetadata(&status));
        std::vector<Column> columns;
        describeColumns(&status, meta.get(), names, columns);
        fetchRows(
            &status,
            Owned<IResultSet>(stmt->openCursor(&status, tra, nullptr, nullptr, meta.get(), 0)),
            columns, meta->getMessageLength(&status), rows);
        // A successful free has released the statement, hence the release() after it; if the free
        // throws, the owner still ends the statement.
        stmt->free(&status);
        stmt.release();
    });
}

// The value's bytes as its parameter holds them, or nothing when they do not
// fit: blanks at the end are not significant in a comparison of texts.
std::optional<QByteArray> parameterBytes(const Parameter& parameter, const QString& value) {
    // The limit counts encoded bytes, not characters. Blanks are cut only until the value fits:
    // with a length of 3, "AB" and three blanks becomes "AB" and one blank, while "ABCD" yields
    // nothing.
    QByteArray bytes = AnsiCodec::fromUnicode(value);
    while (bytes.size() > static_cast<qsizetype>(parameter.length) && bytes.endsWith(' '))
        bytes.chop(1);
    if (bytes.size() > static_cast<qsizetype>(parameter.length))
        return std::nullopt;
    return bytes;
}

} // namespace

DataSet::DataSet(Database& database, Transaction& transaction)
    : FDatabase(database), FTransaction(transaction) {}

DataSet::~DataSet() {
    close();
}

// Drops only the local result. The transaction stays active, even if open() started it.
void DataSet::close() noexcept {
    FActive = false;
    FColumns.clear();
    FRows.clear();
    FCurrent = 0;
}

// Reads the whole result into memory and closes the cursor before returning, so moving through the
// rows needs no server. FActive is set last, after everything has succeeded.
void DataSet::open() {
    close();
    Connection& c = FDatabase.connection();
    if (!FTransaction.active())
        FTransaction.start();
    ITransaction* tra = FTransaction.handle().transaction.get();
    const QByteArray sql = AnsiCodec::fromUnicode(FSelectSql);
    try {
        fetchAll(c, tra, sql, FColumns, FRows);
    } catch (...) {
        close(); // no half-read result
        throw;
    }
    FActive = true;
}

void DataSet::open(PreparedSelect& statement, const QStringList& values) {
    close();
    // Catches a statement left over from before a reconnect, whose handle belongs to an attachment
    // that is gone.
    if (!statement.preparedFor(statement.sql()))
        fail(QStringLiteral("The statement is not prepared on this attachment."));
    // A wrong number of values throws inside fits(), and a value that is too long returns false.
    // Past this check every parameterBytes() below holds a value, which is why the loop
    // dereferences it without a test.
    if (!statement.fits(values))
        fail(QStringLiteral("A value is longer than its parameter."));
    Connection& c = FDatabase.connection();
    if (!FTransaction.active())
        FTransaction.start();
    ITransaction* tra = FTransaction.handle().transaction.get();
    StatementHandle& h = statement.handle();
    std::vector<unsigned char>& message = h.inputMessage;
    // Clears what the previous open() left and also zeroes the null indicators, which marks every
    // parameter as not NULL. An empty string is therefore sent as empty text.
    std::fill(message.begin(), message.end(), 0);
    for (std::size_t i = 0; i < h.parameters.size(); ++i) {
        const Parameter& p = h.parameters[i];
        const QByteArray bytes = *parameterBytes(p, values.at(static_cast<qsizetype>(i)));
        unsigned char* at = message.data() + p.offset;
        // A fixed-length parameter is filled up with blanks: "AB" in a length of 4 goes out as
        // "AB" and two blanks. A varying one starts with a two-byte length, here 2, followed by
        // the bytes; memcpy writes that length because the address need not be aligned.
        if (p.type == SQL_TEXT) {
            std::memset(at, ' ', p.length);
            std::memcpy(at, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else {
            const auto length = static_cast<unsigned short>(bytes.size());
            std::memcpy(at, &length, sizeof length);
            std::memcpy(at + sizeof length, bytes.constData(),
                        static_cast<std::size_t>(bytes.size()));
        }
    }
    try {
        // Only the cursor is closed afterwards. The statement stays prepared and can be opened
        // again with other values.
        OnServer(c, [&] {
            ScopedStatus status;
            fetchRows(&status,
                      Owned<IResultSet>(h.statement->openCursor(&status, tra, h.input.get(),
                                                                message.data(), h.output.get(), 0)),
                      h.columns, h.outputLength, FRows);
        });
    } catch (...) {
        close();
        throw;
    }
    FColumns = h.names;
    FActive = true;
}

// Ignores case and returns the first match, so of two columns with the same name the later one
// cannot be reached by name.
int DataSet::columnIndex(const QString& column) const {
    for (qsizetype i = 0; i < FColumns.size(); ++i) {
        if (FColumns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The reference points into FRows and is valid until the next open() or close(). An unknown column
// and a missing current row both throw.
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
    // NULL reads as 0, so a caller that must tell the two apart has to look at field() itself.
    if (std::holds_alternative<std::monostate>(value))
        return 0;
    if (const auto* i = std::get_if<qint64>(&value)) {
        if (*i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max())
            throw outOfRange(toText(value));
        return static_cast<int>(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range is tested after
        // rounding, so 2147483647.4 passes and 2147483647.5 does not. The negated condition also
        // refuses NaN, for which every comparison is false.
        const double rounded = std::round(*d);
        if (!(rounded >= std::numeric_limits<int>::min() &&
              rounded <= std::numeric_limits<int>::max()))
            throw outOfRange(toText(value));
        return static_cast<int>(rounded);
    }
    const QString text = toText(value);
    // Only a text is parsed. Dates, times and timestamps end in the same error as a text that is
    // no number.
    const std::optional<int> parsed =
        std::holds_alternative<QString>(value) ? ParseDecimal(TrimBlanks(text)) : std::nullopt;
    if (!parsed)
        throw outOfRange(text);
    return *parsed;
}

// Searches from the first row, whatever the current one is, and compares the text form exactly,
// including case. A NULL has an empty text and so matches an empty value. When nothing matches,
// the current row stays where it was.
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
        // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 is written as
        // 0.3.
        QString operator()(double v) const { return QString::number(v, 'g', 15); }
        QString operator()(const QString& v) const { return v; }
        // The time counts ten-thousandths of a second: 360010005 divided by 10 is 36001000 ms, or
        // 10:00:01, and the remainder 5 is padded to .0005.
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

// ----------------------------------------------------------- PreparedSelect

PreparedSelect::PreparedSelect(Database& database)
    : FDatabase(database), FHandle(std::make_unique<StatementHandle>()) {}

PreparedSelect::~PreparedSelect() {
    unprepare();
}

StatementHandle& PreparedSelect::handle() const {
    return *FHandle;
}

// The text must match exactly; another case or an extra blank counts as a different statement. A
// reconnect makes this false through the attachment number, even for the same text.
bool PreparedSelect::preparedFor(const QString& sql) const {
    return FHandle->statement && FDatabase.connected() &&
           FAttachmentNumber == FDatabase.attachmentNumber() && sql == FSql;
}

// An empty handle is swapped in first, so the object counts as unprepared however the freeing
// ends.
void PreparedSelect::unprepare() noexcept {
    auto old = std::make_unique<StatementHandle>();
    std::swap(old, FHandle);
    FSql.clear();
    if (!old->statement || !FDatabase.connected() ||
        FAttachmentNumber != FDatabase.attachmentNumber())
        return; // a statement of a closed attachment ends with its handle
    try {
        // Freeing on a server that stopped answering is cut like any call.
        Connection& c = FDatabase.connection();
        const CallWatchdog::Armed armed(c.watchdog, c.attachment.get(), c.callTimeout);
        // Freed here, while the watchdog is armed; left to the end of the function, it would run
        // after the watch was over.
        old.reset();
    } catch (...) {
        // connection() throws only when there is none, and it was checked.
    }
}

// The old statement is dropped before the new one is tried, so a failure leaves nothing prepared.
// The transaction serves the prepare only: a later open() runs the statement in the transaction of
// its DataSet.
void PreparedSelect::prepare(Transaction& transaction, const QString& sql) {
    unprepare();
    Connection& c = FDatabase.connection();
    if (!transaction.active())
        transaction.start();
    ITransaction* tra = transaction.handle().transaction.get();
    const QByteArray text = AnsiCodec::fromUnicode(sql);
    auto h = std::make_unique<StatementHandle>();
    OnServer(c, [&] {
        ScopedStatus status;
        h->statement.reset(c.attachment->prepare(&status, tra, static_cast<unsigned>(text.size()),
                                                 text.constData(), c.dialect,
                                                 IStatement::PREPARE_PREFETCH_METADATA));
        h->input.reset(h->statement->getInputMetadata(&status));
        h->output.reset(h->statement->getOutputMetadata(&status));
        const unsigned count = h->input->getCount(&status);
        for (unsigned i = 0; i < count; ++i) {
            // Values are written into the message as text, so a parameter the server describes
            // otherwise is refused here, such as one compared directly with an INTEGER column.
            const unsigned type = h->input->getType(&status, i) & ~1u;
            if (type != SQL_TEXT && type != SQL_VARYING)
                fail(QStringLiteral("Parameter %1 has a type (%2) that takes no text.")
                         .arg(i + 1)
                         .arg(type));
            const unsigned length = h->input->getLength(&status, i);
            h->parameters.push_back({type, h->input->getOffset(&status, i),
                                     h->input->getNullOffset(&status, i), length});
        }
        h->inputMessage.resize(h->input->getMessageLength(&status));
        describeColumns(&status, h->output.get(), h->names, h->columns);
        h->outputLength = h->output->getMessageLength(&status);
    });
    // Handle, text and attachment number change together, and only after the whole description was
    // read; preparedFor() relies on the three belonging to one prepare.
    FHandle = std::move(h);
    FSql = sql;
    FAttachmentNumber = FDatabase.attachmentNumber();
}

// Throws when the count is wrong but returns false when a value is too long, so a caller can
// handle the latter without an exception.
bool PreparedSelect::fits(const QStringList& values) const {
    const std::vector<Parameter>& parameters = FHandle->parameters;
    if (static_cast<std::size_t>(values.size()) != parameters.size())
        fail(QStringLiteral("The statement takes %1 values, not %2.")
                 .arg(parameters.size())
                 .arg(values.size()));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (!parameterBytes(parameters[i], values.at(static_cast<qsizetype>(i))))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------- Query

Query::Query(Database& database, Transaction& transaction)
    : FDatabase(database), FTransaction(transaction) {}

// Executes the text directly, with no parameters and no result, and keeps no statement. The change
// becomes permanent only when the caller commits the transaction.
void Query::execQuery() {
    Connection& c = FDatabase.connection();
    if (!FTransaction.active())
        FTransaction.start();
    ITransaction* tra = FTransaction.handle().transaction.get();
    const QByteArray sql = AnsiCodec::fromUnicode(FSql);
    OnServer(c, [&] {
        ScopedStatus status;
        c.attachment->execute(&status, tra, static_cast<unsigned>(sql.size()), sql.constData(),
                              c.dialect, nullptr, nullptr, nullptr, nullptr);
    });
}

// Sends the statements in order and stops at the first failure, undoing those before it. The
// callback, which may be empty, hears of a statement before it runs, so the one that fails has
// been reported too; an exception from the callback also rolls back.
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
        // Not active means that start() itself failed and there is nothing to undo. After a failed
        // commit it is still active and is rolled back here.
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
