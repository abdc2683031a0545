/*
 * Runs the fb classes against a real Firebird server that FServer starts, and checks the values,
 * row positions, error codes and messages they give back. Tests open their own attachments, mostly
 * through attach(), and read mostly through selectOne(). The server and its tables are shared by
 * the whole run, so tests that write first delete the rows that would disturb their counts. A
 * function ending in _data supplies the rows that its namesake fetches by column name.
 */
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"
#include "support/FirebirdServer.h"

#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using numora::test::FirebirdServer;

// Qt Test runs the private slots as tests in the order declared, apart from the initTestCase, init
// and cleanupTestCase hooks. The helpers stand under plain private so that they are not taken for
// tests.
class TestFirebird : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void connectFails_data();
    void connectFails();
    void lostServer_data();
    void lostServer();
    void statementErrorKeepsServerText();
    void dialectIsLoweredToTheDatabase();
    void textRoundTrip_data();
    void textRoundTrip();
    void typedValues_data();
    void typedValues();
    void fieldAsInteger_data();
    void fieldAsInteger();
    void walkLocateAndNull();
    void commitAndRollback();
    void preparedSelect();

private:
    // Declare the result before the transactions and data sets built on it: locals are destroyed
    // in reverse order, so the attachment then goes last.
    std::unique_ptr<fb::Database> attach(const QString& alias = QStringLiteral("QPOS_SVR")) const;
    // The only row of a one-row select.
    std::unique_ptr<fb::DataSet> selectOne(fb::Database& db, fb::Transaction& tr,
                                           const QString& sql) const;
    int countRows(const QString& sql) const;

    FirebirdServer FServer;
};

void TestFirebird::initTestCase() {
    const QString error = FServer.start();
    // A failure here makes Qt Test skip every test function, so a server that cannot start is
    // reported once.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestFirebird::cleanupTestCase() {
    FServer.stop();
}

// A test that failed while the server was down must not fail the ones after it.
void TestFirebird::init() {
    // Runs before each data row too, so the second row of a test finds a server even if the first
    // one failed with it down.
    if (!FServer.running()) {
        const QString error = FServer.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

std::unique_ptr<fb::Database> TestFirebird::attach(const QString& alias) const {
    auto db = std::make_unique<fb::Database>();
    FServer.attach(*db, alias);
    return db;
}

std::unique_ptr<fb::DataSet> TestFirebird::selectOne(fb::Database& db, fb::Transaction& tr,
                                                     const QString& sql) const {
    // Made on the heap so that the rows outlive this call. An error in the statement leaves
    // through here as an exception, which the error tests rely on.
    auto ds = std::make_unique<fb::DataSet>(db, tr);
    ds->setSelectSql(sql);
    ds->open();
    return ds;
}

// Counts the fetched rows, so pass a select of the rows themselves: a "select count(*)" would give
// 1. The attachment is its own, so work that another one has not committed is not counted.
int TestFirebird::countRows(const QString& sql) const {
    auto db = attach();
    fb::Transaction tr(*db);
    fb::DataSet ds(*db, tr);
    ds.setSelectSql(sql);
    ds.open();
    return ds.recordCount();
}

void TestFirebird::connectFails_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rightPassword");
    // The codes below need their L suffix: Qt Test checks the type streamed into a column, and an
    // int is not a long.
    QTest::addColumn<long>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("wrong password") << FServer.databaseName() << false << 335544472L
                                    << "Your user name and password are not defined";
    QTest::newRow("unknown alias") << FServer.databaseName(QStringLiteral("NO_SUCH_DB")) << true
                                   << 335544344L << "I/O error during \"open\" operation";
    // Port 1 on the loopback address: nobody listens there.
    QTest::newRow("closed port") << "127.0.0.1/1:QPOS_SVR" << true << 335544721L
                                 << "Unable to complete network request to host \"127.0.0.1\".";
}

void TestFirebird::connectFails() {
    QFETCH(QString, name);
    QFETCH(bool, rightPassword);
    QFETCH(long, code);
    QFETCH(QString, text);

    fb::Database db;
    db.setDatabaseName(name);
    db.setUserName(FServer.userName());
    // One character more than the right password, so it differs whatever the server's password is.
    db.setPassword(rightPassword ? FServer.password() : FServer.password() + u"x"_s);
    try {
        db.connect();
        // QFAIL returns from the test and throws nothing, so the handler below does not swallow
        // it.
        QFAIL("connected");
    } catch (const fb::FbError& e) {
        QVERIFY2(e.message().startsWith(text), qPrintable(e.message()));
        // None for the first two rows, one for the closed port: the network line must not be
        // doubled.
        QVERIFY(e.message().count(u"network request to host"_s) <= 1);
        QCOMPARE(e.code(), code);
    }
    QVERIFY(!db.connected());

    // The right account works on the same server.
    QCOMPARE(attach()->sqlDialect(), 3);
}

void TestFirebird::lostServer_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed") << true;
    QTest::newRow("stopped") << false;
}

// The end-of-program rule looks for the client's network line; a connection
// that dies after the attach must carry it too.
void TestFirebird::lostServer() {
    QFETCH(bool, killed);
    auto db = attach();
    {
        // The block ends this transaction while the server is still up, leaving only the
        // attachment to go dead.
        fb::Transaction tr(*db);
        QCOMPARE(selectOne(*db, tr, u"select 1 from rdb$database"_s)->recordCount(), 1);
    }
    killed ? FServer.kill() : FServer.stop();

    // Also the later statements on the dead attachment.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // If nothing is thrown, the text stays empty and the code 0, and the checks below fail
        // instead of passing unnoticed.
        QString message;
        long code = 0;
        try {
            // Inside the try, so that an error from the transaction and one from the select are
            // caught alike.
            fb::Transaction tr(*db);
            selectOne(*db, tr, u"select 1 from rdb$database"_s);
        } catch (const fb::FbError& e) {
            message = e.message();
            code = e.code();
        }
        QVERIFY2(
            message.startsWith(u"Unable to complete network request to host \"127.0.0.1\".\n-"_s),
            qPrintable(message));
        QCOMPARE(message.count(u"network request to host"_s), 1);
        // The server's own code stays: a read, then a write on the dead socket.
        QVERIFY2(code == 335544726L || code == 335544727L, qPrintable(QString::number(code)));
    }
    db->disconnect(); // must not throw on a dead connection

    // Started here and not left to init(), because the count below already needs the server.
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(countRows(u"select 1 from rdb$database"_s), 1); // the restarted server serves again
}

void TestFirebird::statementErrorKeepsServerText() {
    auto db = attach();
    fb::Transaction tr(*db);
    try {
        selectOne(*db, tr, u"select nonsense from rdb$database"_s);
        QFAIL("no error");
    } catch (const fb::FbError& e) {
        QCOMPARE(e.code(), 335544569L); // dynamic SQL error
        QVERIFY2(e.message().startsWith(u"Dynamic SQL Error\n-"_s), qPrintable(e.message()));
        // Firebird folds unquoted names to upper case, so the unknown column comes back as
        // NONSENSE.
        QVERIFY(e.message().contains(u"NONSENSE"_s));
        // The network line marks a lost connection; a mere SQL error must not look like one.
        QVERIFY(!e.message().contains(u"network request"_s));
    }
    // The transaction stays usable after a failed statement.
    QCOMPARE(selectOne(*db, tr, u"select 1 from rdb$database"_s)->recordCount(), 1);
}

void TestFirebird::dialectIsLoweredToTheDatabase() {
    const QString error = FServer.createDatabase(QStringLiteral("DIALECT1"), 1);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    auto db = attach(QStringLiteral("DIALECT1"));
    // The default database gives 3 in connectFails, so the 1 here comes from the database attached
    // to.
    QCOMPARE(db->sqlDialect(), 1);
    // Double quotes delimit a string only in dialect 1.
    fb::Transaction tr(*db);
    QCOMPARE(selectOne(*db, tr, u"select \"abc\" as t from rdb$database"_s)->fieldAsString(u"t"_s),
             QStringLiteral("abc"));
}

void TestFirebird::textRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes"); // stored length in the code page

    // Two Hangul syllables of 2 bytes and four ASCII characters: 4 + 4 = 8. UTF-8 would take 10.
    QTest::newRow("hangul") << QStringLiteral("전체 ALL") << 8;
    // Eleven ASCII characters, three of them apostrophes, and two syllables of 2 bytes: 11 + 4 =
    // 15.
    QTest::newRow("quotes") << QStringLiteral("O'Brien''s 주방") << 15;
}

void TestFirebird::textRoundTrip() {
    QFETCH(QString, text);
    QFETCH(int, bytes);
    const QString title = QString::fromLatin1(QTest::currentDataTag());
    // Each data row uses its tag as the title. A record already there under that title would make
    // the count below 2.
    QVERIFY(FServer.execSql({u"delete from SS_Etc_Option where Title = "_s + QuotedStr(title)})
                .isEmpty());

    auto db = attach();
    {
        fb::Transaction tr(*db);
        fb::Query q(*db, tr);
        q.setSql(u"insert into SS_Etc_Option (Title, Note) values ("_s + QuotedStr(title) +
                 u", "_s + QuotedStr(text) + u")"_s);
        q.execQuery();
        tr.commit();
    }
    fb::Transaction tr(*db);
    // The text also goes out in the condition, so a row comes back only if it is encoded the same
    // way in the insert and in the select.
    auto ds = selectOne(*db, tr,
                        u"select Note, octet_length(Note) n from SS_Etc_Option where Note = "_s +
                            QuotedStr(text));
    QCOMPARE(ds->recordCount(), 1);
    QCOMPARE(ds->fieldAsString(u"NOTE"_s), text);
    QCOMPARE(ds->fieldAsInteger(u"n"_s), bytes);
}

void TestFirebird::typedValues_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("kind"); // index into fb::Value
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << "cast(null as integer)" << 0 << "";
    QTest::newRow("smallint") << "cast(-42 as smallint)" << 1 << "-42";
    QTest::newRow("bigint") << "cast(9000000000 as bigint)" << 1 << "9000000000";
    // A boolean shares the integer kind, so true reads as 1.
    QTest::newRow("boolean") << "true" << 1 << "1";
    QTest::newRow("numeric") << "cast(12.50 as numeric(9,2))" << 2 << "12.5";
    QTest::newRow("big numeric") << "cast(-1234567.891 as numeric(18,3))" << 2 << "-1234567.891";
    // In binary the sum is 0.30000000000000004; the text must not show that tail.
    QTest::newRow("double") << "cast(0.1 as double precision) + 0.2" << 2 << "0.3";
    // The server pads a char to its full width, here with four blanks, which are dropped. The
    // varchar below keeps its own blanks.
    QTest::newRow("char pad") << "cast('ab' as char(6))" << 3 << "ab";
    // Blank text is still text, kind 3, and not null, kind 0.
    QTest::newRow("char blank") << "cast('' as char(3))" << 3 << "";
    QTest::newRow("varchar blanks") << "cast(' ab ' as varchar(6))" << 3 << " ab ";
    QTest::newRow("timestamp") << "cast('2024-01-02 03:04:05.678' as timestamp)" << 4
                               << "2024-01-02 03:04:05.6780";
    // Rounded to milliseconds, this fraction would carry over into the next day.
    QTest::newRow("timestamp to 1/10,000 s")
        << "cast('2024-01-02 23:59:59.9999' as timestamp)" << 4 << "2024-01-02 23:59:59.9999";
    QTest::newRow("date") << "cast('2024-02-29' as date)" << 5 << "2024-02-29";
    // A time is written with three decimals, a timestamp with four.
    QTest::newRow("time") << "cast('23:59:58.1' as time)" << 6 << "23:59:58.100";
}

void TestFirebird::typedValues() {
    QFETCH(QString, expression);
    QFETCH(int, kind);
    QFETCH(QString, text);

    auto db = attach();
    fb::Transaction tr(*db);
    auto ds = selectOne(*db, tr, u"select "_s + expression + u" as v from rdb$database"_s);
    // The kind is checked apart from the text, since null and blank text both read as "".
    QCOMPARE(static_cast<int>(ds->field(u"V"_s).index()), kind);
    QCOMPARE(ds->fieldAsString(u"v"_s), text);
}

void TestFirebird::fieldAsInteger_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("fails");

    QTest::newRow("integer") << "1004" << 1004 << false;
    QTest::newRow("null") << "cast(null as varchar(5))" << 0 << false;
    // Arrives as "-17" and three blanks, which must not spoil the number.
    QTest::newRow("text") << "cast('-17' as char(6))" << -17 << false;
    // Rounded to the nearest: cutting off the fraction would give 7.
    QTest::newRow("double rounds") << "cast(7.6 as double precision)" << 8 << false;
    QTest::newRow("not a number") << "'4x'" << 0 << true;
    // Unlike null, which reads as 0, empty text is refused.
    QTest::newRow("empty text") << "''" << 0 << true;
    // Above 2147483647, the largest int; it must fail and not wrap around.
    QTest::newRow("too large") << "cast(3000000000 as bigint)" << 0 << true;
    QTest::newRow("timestamp") << "current_timestamp" << 0 << true;
}

void TestFirebird::fieldAsInteger() {
    QFETCH(QString, expression);
    QFETCH(int, value);
    QFETCH(bool, fails);

    auto db = attach();
    fb::Transaction tr(*db);
    auto ds = selectOne(*db, tr, u"select "_s + expression + u" as op_value from rdb$database"_s);
    try {
        QCOMPARE(ds->fieldAsInteger(u"Op_Value"_s), value);
        // Reached when no exception came, so a row that should fail but returned its 0 is caught
        // here.
        QVERIFY(!fails);
    } catch (const fb::FbError& e) {
        QVERIFY2(fails, qPrintable(e.message()));
        // The message names the column as the caller spelled it, not in the server's upper case.
        QVERIFY2(e.message().contains(u"Op_Value"_s), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u'\'' + ds->fieldAsString(u"op_value"_s) + u'\''),
                 qPrintable(e.message()));
    }
}

void TestFirebird::walkLocateAndNull() {
    QVERIFY(FServer
                .execSql({u"delete from SS_Option_KDS"_s,
                          u"insert into SS_Option_KDS (Op_Idx, Op_Kpc_Name, Op_Value_Int, "
                          "Op_Value_Str) values ('1000', 'PC1', 0, 'Kitchen')"_s,
                          u"insert into SS_Option_KDS (Op_Idx, Op_Kpc_Name, Op_Value_Int, "
                          "Op_Value_Str) values ('1001', 'PC1', null, null)"_s,
                          u"insert into SS_Option_KDS (Op_Idx, Op_Kpc_Name, Op_Value_Int, "
                          "Op_Value_Str) values ('1004', 'PC1', 5, 'kitchen')"_s})
                .isEmpty());
    auto db = attach();
    fb::Transaction tr(*db);
    fb::DataSet ds(*db, tr);
    ds.setSelectSql(
        u" Select Op_Idx, Op_Kpc_Name, Op_Value_Int, Op_Value_Str  From SS_Option_KDS "_s
        " Where Op_Kpc_Name = 'PC1'  Order By Op_Idx ");
    ds.open();
    QVERIFY(tr.active());
    QCOMPARE(ds.recordCount(), 3);

    QStringList walked;
    for (; !ds.eof(); ds.next())
        walked << ds.fieldAsString(u"op_idx"_s) + u'=' + ds.fieldAsString(u"OP_VALUE_STR"_s);
    QCOMPARE(walked, QStringList({u"1000=Kitchen"_s, u"1001="_s, u"1004=kitchen"_s}));
    QVERIFY_THROWS_EXCEPTION(fb::FbError, ds.fieldAsString(u"Op_Idx"_s)); // past the end

    // Exact and case-sensitive; a failed search leaves the current row alone.
    QVERIFY(ds.locate(u"Op_Idx"_s, u"1004"_s));
    QCOMPARE(ds.fieldAsInteger(u"Op_Value_Int"_s), 5);
    // "100" begins all three keys, so a search by prefix would wrongly succeed.
    QVERIFY(!ds.locate(u"Op_Idx"_s, u"100"_s));
    QVERIFY(!ds.locate(u"Op_Value_Str"_s, u"KITCHEN"_s));
    QCOMPARE(ds.fieldAsString(u"Op_Idx"_s), QStringLiteral("1004"));
    // Row 1000 lies before the current row 1004, so the search is not limited to the rows ahead.
    QVERIFY(ds.locate(u"op_value_str"_s, u"Kitchen"_s));
    QCOMPARE(ds.fieldAsString(u"Op_Idx"_s), QStringLiteral("1000"));

    QVERIFY(ds.locate(u"Op_Idx"_s, u"1001"_s));
    // fieldAsString gives "" and fieldAsInteger 0 for a null; only field() tells it from a stored
    // blank or zero.
    QVERIFY(std::holds_alternative<std::monostate>(ds.field(u"Op_Value_Str"_s)));
    QCOMPARE(ds.fieldAsInteger(u"Op_Value_Int"_s), 0);
    QVERIFY_THROWS_EXCEPTION(fb::FbError, ds.fieldAsString(u"no_such_column"_s));

    // No rows is not a failure.
    ds.setSelectSql(u"select Op_Idx from SS_Option_KDS where Op_Kpc_Name = 'nobody'"_s);
    ds.open();
    QCOMPARE(ds.recordCount(), 0);
    QVERIFY(ds.eof());
    QVERIFY(!ds.locate(u"Op_Idx"_s, u"1000"_s));
}

void TestFirebird::commitAndRollback() {
    QVERIFY(FServer.execSql({u"delete from oc_register"_s}).isEmpty());
    const auto insert = [](fb::Database& db, fb::Transaction& tr, const QString& ymd) {
        fb::Query q(db, tr);
        q.setSql(u"insert into oc_register (sal_ymd, oc_gb) values ("_s + QuotedStr(ymd) +
                 u", '1')"_s);
        q.execQuery();
    };
    auto db = attach();
    {
        fb::Transaction tr(*db);
        insert(*db, tr, u"20240101"_s);
        QVERIFY(tr.active());
        tr.rollback();
        QVERIFY(!tr.active());
        insert(*db, tr, u"20240102"_s); // starts a new transaction
        tr.commit();
        insert(*db, tr, u"20240103"_s); // rolled back by the destructor
    }
    // Of three inserts one was rolled back, one committed and one left open, so a single row
    // remains.
    QCOMPARE(countRows(u"select sal_ymd from oc_register"_s), 1);

    fb::Transaction tr(*db);
    // An aggregate without "group by" gives one row even for an empty table. Had the last insert
    // survived, the maximum would be 20240103.
    auto ds = selectOne(*db, tr,
                        u"select case when max(sal_ymd) is null then '' else max(sal_ymd) end "
                        "sal_ymd  from oc_register  where oc_gb = '1' "_s);
    QCOMPARE(ds->fieldAsString(u"sal_ymd"_s), QStringLiteral("20240102"));
}

// A select prepared once runs again with new values; text goes to the
// server as a value (a quote is only a character); the statement belongs to
// its attachment; failures carry the server's message and code.
void TestFirebird::preparedSelect() {
    auto db = attach();
    fb::PreparedSelect statement(*db);
    // The first two parameters come back as columns; the third decides whether there is a row at
    // all.
    const QString sql = u"select cast(? as varchar(10)) a, cast(? as char(4)) b from rdb$database "
                        u"where cast(? as varchar(3)) = 'x'"_s;
    {
        fb::Transaction tr(*db);
        statement.prepare(tr, sql);
        QVERIFY(statement.preparedFor(sql));
        // In the second pass the empty value returns from char(4) without its padding, and "x  "
        // still matches, as SQL ignores blanks at the end when comparing.
        for (const QStringList& values : {QStringList{u"O'Neil"_s, u"한"_s, u"x"_s},
                                          QStringList{u"주방 1"_s, u""_s, u"x  "_s}}) {
            fb::DataSet data(*db, tr);
            QVERIFY(statement.fits(values));
            data.open(statement, values);
            QCOMPARE(data.recordCount(), 1);
            QCOMPARE(data.fieldAsString(u"a"_s), values[0]);
            QCOMPARE(data.fieldAsString(u"b"_s), values[1]);
        }
        fb::DataSet none(*db, tr);
        none.open(statement, {u"a"_s, u"b"_s, u"y"_s});
        QCOMPARE(none.recordCount(), 0);
        // Longer than the parameter's column, blanks at the end aside.
        QVERIFY(!statement.fits({u"a"_s, u"b"_s, u"xxxx"_s}));
        // A wrong number of values is an error, while a value too long is a plain false.
        QVERIFY_THROWS_EXCEPTION(fb::FbError, statement.fits({u"a"_s}));
    }

    db->disconnect();
    FServer.attach(*db);
    // Same object and same SQL, but a new attachment: the statement must be prepared again.
    QVERIFY(!statement.preparedFor(sql));
    fb::Transaction tr(*db);
    fb::DataSet stale(*db, tr);
    QVERIFY_THROWS_EXCEPTION(fb::FbError, stale.open(statement, {u"a"_s, u"b"_s, u"x"_s}));
    try {
        statement.prepare(tr, u"select nonsense from rdb$database where 1 = ?"_s);
        QFAIL("no error");
    } catch (const fb::FbError& e) {
        QCOMPARE(e.code(), 335544569L); // dynamic SQL error
        QVERIFY(e.message().contains(u"NONSENSE"_s));
    }
    // The failed prepare must not bring the earlier select back as the prepared one.
    QVERIFY(!statement.preparedFor(sql));
    // A parameter that takes no text is refused when it is prepared.
    QVERIFY_THROWS_EXCEPTION(fb::FbError,
                             statement.prepare(tr, u"select 1 from rdb$database where 1 = ?"_s));
}

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestFirebird)
#include "test_firebird.moc"
