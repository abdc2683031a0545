#include "board/BoardOptions.h"
#include "board/OrderQuery.h"
#include "board/OrderRefresh.h"
#include "data/TDM.h"
#include "messages/TfmMsgBox.h"
#include "platform/modal/EndRequest.h"
#include "support/BoardProcess.h"
#include "support/BoardRig.h"
#include "support/ChimeWav.h"
#include "support/FirebirdServer.h"
#include "support/ModalScript.h"
#include "support/PosData.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

namespace {

const QString kToday = QStringLiteral("20240105");
const QDateTime kNoon(QDate(2024, 1, 5), QTime(12, 0));

// The board's refresh on the test's POS database, on today's business date.
struct Board : BoardRig {
    explicit Board(const QString& programFolder)
        : BoardRig([]() -> fb::Database& { return DM->dbSvr; },
                   [programFolder] { return programFolder; }) {
        refresh.FSaleDate = kToday;
    }
};

// "seq order wait station flag second": an order line and its KDS row; a
// wait number "-" is NULL; the row changed `second` seconds after noon.
QStringList orderRows(const QStringList& lines) {
    QStringList statements;
    QSet<int> ordered;
    for (const QString& line : lines) {
        const QStringList f = line.split(u' ');
        const int seq = f[0].toInt();
        if (!ordered.contains(seq)) {
            ordered.insert(seq);
            statements << OrderRow(kToday, seq, f[1],
                                   f[2] == u'-' ? std::nullopt : std::optional<QString>(f[2]));
        }
        statements << KdsRow(kToday, seq, f[3], f[4].toInt(), kNoon.addSecs(f[5].toInt()));
    }
    return statements;
}

QStringList blanks(const QStringList& texts, int count) {
    QStringList padded = texts;
    while (padded.size() < count)
        padded << QString();
    return padded;
}

} // namespace

Q_DECLARE_METATYPE(QList<numora::fb::Value>)

class TestBoardRefresh : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sortNewestFirst_data();
    void sortNewestFirst();
    void fill_data();
    void fill();
    void firstRefreshSilentThenChangesAnnounced();
    void emptyBoardThenFirstReadyOrderAnnounced();
    void blinkOnlyWithItsOption();
    void withoutMainKdsNoStatementIsSent();
    void failureKeepsCaptionsAndKey();
    void lostServerEndsProgram();
    void stalledServerNeverHoldsTheBoard();
    void boxClosesOnceTheServerAnswers();
    void textAndPreparedStatementAgree_data();
    void textAndPreparedStatementAgree();
    void nextBusinessDayFollowed();
    void lastReadyOrderCollectedIsSilent();
    void newestStationDoesNotDependOnTheServer_data();
    void newestStationDoesNotDependOnTheServer();
    void unexpectedBoxIsClosedAndNoted();

private:
    QString folder() const { return FDir->path() + QStringLiteral("/"); }
    void exec(const QStringList& statements) {
        if (statements.isEmpty())
            return;
        const QString error = FServer.execSql(statements);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void allStations() { DidOptions[OptMainKds] = {true, 0, AllStations}; }

    FirebirdServer FServer;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TDM> FDm;
    std::unique_ptr<UnexpectedBoxes> FBoxes;
};

void TestBoardRefresh::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBoardRefresh::init() {
    if (!FServer.running())
        QVERIFY(FServer.start().isEmpty());
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("wav")));
    QFile wave(folder() + QStringLiteral("wav/주문.wav"));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.write(ChimeWav());
    wave.close();
    FDm = std::make_unique<TDM>(folder(), QStringLiteral("test_board_refresh"));
    DM = FDm.get();
    DM->dbSvr.setDatabaseName(FServer.databaseName());
    DM->dbSvr.connect();
    exec(ClearPosTables() << RegisterRow(kToday));
    DidOptions.clear();
    EndRequest::reset();
    FBoxes = std::make_unique<UnexpectedBoxes>();
}

void TestBoardRefresh::cleanup() {
    DM = nullptr;
    FDm.reset();
    FDir.reset();
    EndRequest::reset();
    DidOptions.clear();
    const QStringList unexpected = FBoxes->take();
    FBoxes.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(u"unexpected box: "_s + unexpected.join(u" | "_s)));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// The database need not keep a derived table's order inside a union: the
// board sorts each kind of row itself, comparing values by their types.
void TestBoardRefresh::sortNewestFirst_data() {
    QTest::addColumn<QList<fb::Value>>("changed");
    QTest::addColumn<QList<fb::Value>>("orderNo");
    QTest::addColumn<QList<int>>("expected"); // input positions, newest first

    // Noon and `units` ten-thousandths of a second later, as the server keeps upd_dt.
    const auto at = [](quint32 units) -> fb::Value {
        return fb::Timestamp{kNoon.date(), 12 * 3600 * 10000 + units};
    };
    const fb::Value t = at(0);
    QTest::newRow("time first") << QList<fb::Value>{t, at(20000), at(10000)}
                                << QList<fb::Value>{u"3"_s, u"1"_s, u"2"_s} << QList<int>{1, 2, 0};
    QTest::newRow("ten-thousandths of a second count")
        << QList<fb::Value>{t, at(1)} << QList<fb::Value>{qint64{2}, qint64{1}} << QList<int>{1, 0};
    QTest::newRow("text order numbers as text")
        << QList<fb::Value>{t, t, t} << QList<fb::Value>{u"12"_s, u"9"_s, u"7"_s}
        << QList<int>{1, 2, 0};
    QTest::newRow("integer order numbers as numbers")
        << QList<fb::Value>{t, t, t} << QList<fb::Value>{qint64{12}, qint64{9}, qint64{100}}
        << QList<int>{2, 0, 1};
    QTest::newRow("NULL lowest, ties keep their order")
        << QList<fb::Value>{std::monostate{}, t, t, t}
        << QList<fb::Value>{u"9"_s, std::monostate{}, u"5"_s, u"5"_s} << QList<int>{2, 3, 1, 0};
}

void TestBoardRefresh::sortNewestFirst() {
    QFETCH(QList<fb::Value>, changed);
    QFETCH(QList<fb::Value>, orderNo);
    QFETCH(QList<int>, expected);
    std::vector<OrderRecord> rows;
    for (int i = 0; i < changed.size(); ++i)
        rows.push_back({2, changed[i], orderNo[i], QString::number(i), QString()});
    SortNewestFirst(rows);
    QList<int> order;
    for (const OrderRecord& row : rows)
        order << row.caption.toInt();
    QCOMPARE(order, expected);
}

void TestBoardRefresh::fill_data() {
    QTest::addColumn<QStringList>("orders");
    QTest::addColumn<QStringList>("extra"); // further statements
    QTest::addColumn<QString>("station");
    QTest::addColumn<bool>("waitNumbers");
    QTest::addColumn<QStringList>("ready");
    QTest::addColumn<QStringList>("preparing");

    const QStringList none;
    QTest::newRow("ready newest first, rest blank")
        << QStringList{u"1 101 1 K1 2 10"_s, u"2 102 2 K1 2 30"_s, u"3 103 3 K1 2 20"_s} << none
        << AllStations << false << QStringList{u"102"_s, u"103"_s, u"101"_s} << none;
    // Equal change times: the larger order_no first, compared as the text column it is.
    QTest::newRow("equal times by order_no desc")
        << QStringList{u"1 7 1 K1 2 0"_s, u"2 12 2 K1 2 0"_s, u"3 9 3 K1 2 0"_s, u"4 8 4 K1 1 5"_s,
                       u"5 10 5 K1 1 5"_s}
        << none << AllStations << false << QStringList{u"9"_s, u"7"_s, u"12"_s}
        << QStringList{u"8"_s, u"10"_s};
    QTest::newRow("six newest ready, five newest preparing")
        << QStringList{u"1 101 1 K1 2 1"_s,   u"2 102 2 K1 2 2"_s,   u"3 103 3 K1 2 3"_s,
                       u"4 104 4 K1 2 4"_s,   u"5 105 5 K1 2 5"_s,   u"6 106 6 K1 2 6"_s,
                       u"7 107 7 K1 2 7"_s,   u"11 111 11 K1 1 1"_s, u"12 112 12 K1 1 2"_s,
                       u"13 113 13 K1 1 3"_s, u"14 114 14 K1 1 4"_s, u"15 115 15 K1 1 5"_s,
                       u"16 116 16 K1 1 6"_s}
        << none << AllStations << false
        << QStringList{u"107"_s, u"106"_s, u"105"_s, u"104"_s, u"103"_s, u"102"_s}
        << QStringList{u"116"_s, u"115"_s, u"114"_s, u"113"_s, u"112"_s};
    QTest::newRow("all stations: an order twice")
        << QStringList{u"1 101 1 K1 2 10"_s, u"1 101 1 K2 2 20"_s, u"2 102 2 K1 1 5"_s} << none
        << AllStations << false << QStringList{u"101"_s, u"101"_s} << QStringList{u"102"_s};
    QTest::newRow("one station hides the others")
        << QStringList{u"1 101 1 K1 2 10"_s, u"1 101 1 K2 2 20"_s, u"2 102 2 K2 2 30"_s,
                       u"3 103 3 K2 1 5"_s, u"4 104 4 K1 1 5"_s}
        << none << u"K1"_s << false << QStringList{u"101"_s} << QStringList{u"104"_s};
    QTest::newRow("station with a quote")
        << QStringList{u"1 101 1 K'1 2 10"_s, u"2 102 2 K1 2 20"_s} << none << u"K'1"_s << false
        << QStringList{u"101"_s} << none;
    QTest::newRow("unknown station: empty board")
        << QStringList{u"1 101 1 K1 2 10"_s, u"2 102 2 K1 1 5"_s} << none << u"K9"_s << false
        << none << none;
    QTest::newRow("empty station: empty board")
        << QStringList{u"1 101 1 K1 2 10"_s, u"2 102 2 K1 1 5"_s} << none << u""_s << false << none
        << none;
    QTest::newRow("waiting numbers")
        << QStringList{u"1 101 A7 K1 2 10"_s, u"2 102 A8 K1 1 5"_s} << none << AllStations << true
        << QStringList{u"A7"_s} << QStringList{u"A8"_s};
    QTest::newRow("NULL waiting number")
        << QStringList{u"1 101 - K1 2 10"_s, u"2 102 5 K1 2 5"_s} << none << AllStations << true
        << QStringList{u""_s, u"5"_s} << none;
    QTest::newRow("rows that are not shown")
        << QStringList{u"1 101 1 K1 2 10"_s}
        << QStringList{OrderRow(kToday, 2, u"102"_s, u"2"_s, u"C"_s),
                       KdsRow(kToday, 2, u"K1"_s, 2, kNoon.addSecs(20)),
                       OrderRow(kToday, 3, u"103"_s, u"3"_s, u" "_s, 0),
                       KdsRow(kToday, 3, u"K1"_s, 2, kNoon.addSecs(20)),
                       OrderRow(kToday, 4, u"104"_s, u"4"_s),
                       KdsRow(kToday, 4, u"K1"_s, 2, kNoon.addSecs(20), u"1"_s),
                       OrderRow(kToday, 5, u"105"_s, u"5"_s),
                       KdsRow(kToday, 5, u"K1"_s, 3, kNoon.addSecs(20)),
                       OrderRow(u"20240104"_s, 6, u"106"_s, u"6"_s),
                       KdsRow(u"20240104"_s, 6, u"K1"_s, 2, kNoon.addSecs(20))}
        << AllStations << false << QStringList{u"101"_s} << none;
    // Sequence numbers restart every day: yesterday's finished KDS row and
    // order line of seq 5 must not join today's seq 5.
    QTest::newRow("yesterday's rows of today's sal_seq")
        << QStringList{u"5 105 5 K1 1 10"_s}
        << QStringList{OrderRow(u"20240104"_s, 5, u"905"_s, u"905"_s),
                       KdsRow(u"20240104"_s, 5, u"K1"_s, 2, kNoon.addSecs(20))}
        << AllStations << false << none << QStringList{u"105"_s};
    // upd_dt keeps ten-thousandths of a second; 12:00:10.0001 is the newer.
    QTest::newRow("ten-thousandths of a second count")
        << QStringList{u"1 101 1 K1 2 10"_s, u"2 102 2 K1 2 10"_s, u"3 103 3 K1 1 10"_s,
                       u"4 104 4 K1 1 10"_s}
        << QStringList{u"update ss_kds_finish set upd_dt = cast('2024-01-05 12:00:10.0001' as "_s
                       u"timestamp) where sal_seq in (1, 3)"_s}
        << AllStations << false << QStringList{u"101"_s, u"102"_s}
        << QStringList{u"103"_s, u"104"_s};
}

void TestBoardRefresh::fill() {
    QFETCH(QStringList, orders);
    QFETCH(QStringList, extra);
    QFETCH(QString, station);
    QFETCH(bool, waitNumbers);
    QFETCH(QStringList, ready);
    QFETCH(QStringList, preparing);
    exec(orderRows(orders) + extra);
    DidOptions[OptMainKds] = {true, 0, station};
    DidOptions[OptUseWaitNo].OptUse = waitNumbers;

    Board board(folder());
    for (QLabel* label : board.widget.findChildren<QLabel*>())
        label->setText(QStringLiteral("stale"));
    QVERIFY(board.refreshOnce());

    QCOMPARE(board.ready(), blanks(ready, 6));
    QCOMPARE(board.preparing(), blanks(preparing, 5));
}

void TestBoardRefresh::firstRefreshSilentThenChangesAnnounced() {
    exec(orderRows({u"1 101 1 K1 2 10"_s, u"2 102 2 K1 2 20"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    QCOMPARE(board.timer1.interval(), 100);
    QVERIFY(board.timer1.isActive());

    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"102"_s, u"101"_s}, 6));
    QCOMPARE(board.player.plays, 0);
    QVERIFY(!board.refresh.FFirstRefresh);
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("102 K1"));
    QCOMPARE(board.timer1.interval(), 1000);
    QVERIFY(board.timer1.isActive());

    QVERIFY(board.tick()); // nothing changed
    QCOMPARE(board.player.plays, 0);

    exec(orderRows({u"3 103 3 K1 2 30"_s}));
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"103"_s, u"102"_s, u"101"_s}, 6));
    QCOMPARE(board.player.plays, 1);
    QCOMPARE(board.sound.FPlayCount, 0);
    QVERIFY(board.timer2.isActive());

    // The newest order collected: the next one moves up and is announced.
    exec({QStringLiteral("update os_order set clr_cd = 'X' where sal_seq = 3")});
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"102"_s, u"101"_s}, 6));
    QCOMPARE(board.player.plays, 2);

    // The same number from another station is a new key.
    exec({KdsRow(kToday, 2, u"K2"_s, 2, kNoon.addSecs(40))});
    QVERIFY(board.tick());
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("102 K2"));
    QCOMPARE(board.player.plays, 3);

    // Switching to waiting numbers changes the caption: announced again.
    DidOptions[OptUseWaitNo].OptUse = true;
    QVERIFY(board.tick());
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("2 K2"));
    QCOMPARE(board.player.plays, 4);
}

void TestBoardRefresh::emptyBoardThenFirstReadyOrderAnnounced() {
    allStations();
    Board board(folder());
    board.refresh.start();
    QVERIFY(board.tick());
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral(" "));
    QVERIFY(board.tick());
    QCOMPARE(board.player.plays, 0);

    exec(orderRows({u"1 101 1 K1 1 10"_s})); // preparing only: nothing to announce
    QVERIFY(board.tick());
    QCOMPARE(board.preparing(), blanks({u"101"_s}, 5));
    QCOMPARE(board.player.plays, 0);

    exec({KdsRow(kToday, 1, u"K1"_s, 2, kNoon.addSecs(20))});
    QVERIFY(board.tick());
    QCOMPARE(board.player.plays, 1);
}

void TestBoardRefresh::blinkOnlyWithItsOption() {
    allStations();
    DidOptions[OptBlinkLastOrder] = {true, 3, QString()};
    Board board(folder());
    board.refresh.start();
    QVERIFY(board.tick());
    QVERIFY(!board.timer3.isActive()); // the first refresh starts no blink

    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    board.blink.FBlinkElapsed = 2500;
    QVERIFY(board.tick());
    QVERIFY(board.timer3.isActive());
    QCOMPARE(board.blink.FBlinkElapsed, 0);
    board.timer3.stop();

    DidOptions[OptBlinkLastOrder] = TDIDOpt{};
    exec(orderRows({u"2 102 2 K1 2 20"_s}));
    QVERIFY(board.tick());
    QVERIFY(!board.timer3.isActive());
    QCOMPARE(board.player.plays, 2); // the sound still plays
}

void TestBoardRefresh::withoutMainKdsNoStatementIsSent() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    Board board(folder());
    for (QLabel* label : board.widget.findChildren<QLabel*>())
        label->setText(QStringLiteral("stale"));
    // A statement would fail with a box: there is no such server.
    DM->dbSvr.setDatabaseName(QStringLiteral("127.0.0.1/1:QPOS_SVR"));
    int boxes = 0;
    ModalScript script;
    script.on<TfmMsgBox>([&boxes](TfmMsgBox& box) {
        ++boxes;
        box.btnOKClick();
    });
    board.refresh.start();
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({}, 6));
    QCOMPARE(board.preparing(), blanks({}, 5));
    QCOMPARE(boxes, 0);
    QVERIFY(board.refresh.FFirstRefresh); // kept for the first real refresh
    QCOMPARE(board.timer1.interval(), 1000);
    QVERIFY(board.timer1.isActive());
}

void TestBoardRefresh::failureKeepsCaptionsAndKey() {
    exec(orderRows({u"1 101 1 K1 2 10"_s, u"2 102 2 K1 1 5"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    // The first refresh fails: the first successful one announces.
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type to f_type_broken")});
    QString shown;
    bool timerWhileShown = true;
    ModalScript script;
    script.on<TfmMsgBox>([&](TfmMsgBox& box) {
        shown = box.lbMsgBox->text();
        timerWhileShown = board.timer1.isActive();
        box.btnOKClick();
    });
    QVERIFY(board.tick());
    QCOMPARE(shown, QStringLiteral("DID 데이터 로딩 실패"));
    QVERIFY(!timerWhileShown);
    QCOMPARE(board.timer1.interval(), 1000);
    QVERIFY(board.timer1.isActive());
    QVERIFY(!board.refresh.FFirstRefresh);
    QCOMPARE(board.refresh.FLastReadyKey, QString());
    QVERIFY(!EndRequest::filed());

    exec({QStringLiteral("alter table ss_kds_finish alter column f_type_broken to f_type")});
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.player.plays, 1);

    // A failure of a round that also reads the business date (the order
    // statement, prepared, outlives a change of its table).
    exec(orderRows({u"3 103 3 K1 2 30"_s}));
    exec({QStringLiteral("alter table oc_register alter column oc_gb to oc_gb_broken")});
    board.refresh.FSaleDateIntervalMs = 0;
    ModalScript again;
    again.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnOKClick(); });
    QVERIFY(board.tick());
    exec({QStringLiteral("alter table oc_register alter column oc_gb_broken to oc_gb")});
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.preparing(), blanks({u"102"_s}, 5));
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("101 K1"));
    QCOMPARE(board.player.plays, 1);
    QVERIFY(!EndRequest::filed());

    // The failure went to the error log with the server's message as detail.
    const QList<QByteArray> logs = ErrorLogs(folder());
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().toUpper().contains("F_TYPE"));
    QVERIFY(logs.first().toUpper().contains("OC_GB"));
}

void TestBoardRefresh::lostServerEndsProgram() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));

    FServer.kill();
    ModalScript script;
    script.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnOKClick(); });
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("101 K1"));
    QVERIFY(EndRequest::filed());
    DM->dbSvr.disconnect();
}

void TestBoardRefresh::lastReadyOrderCollectedIsSilent() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    QVERIFY(board.tick());
    exec(orderRows({u"2 102 2 K1 2 20"_s}));
    QVERIFY(board.tick());
    QCOMPARE(board.player.plays, 1);

    // Both collected: the board empties and there is nobody to call.
    exec({QStringLiteral("update os_order set clr_cd = 'X'")});
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({}, 6));
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral(" "));
    QCOMPARE(board.player.plays, 1);
}

void TestBoardRefresh::newestStationDoesNotDependOnTheServer_data() {
    QTest::addColumn<QStringList>("orders");
    QTest::newRow("K1 stored first") << QStringList{u"1 101 1 K1 2 10"_s, u"1 101 1 K2 2 10"_s};
    QTest::newRow("K2 stored first") << QStringList{u"1 101 1 K2 2 10"_s, u"1 101 1 K1 2 10"_s};
}

// One order finished at the same moment by two stations: whichever row the
// server returns first, the board names the same station.
void TestBoardRefresh::newestStationDoesNotDependOnTheServer() {
    QFETCH(QStringList, orders);
    exec(orderRows(orders));
    allStations();
    Board board(folder());
    QVERIFY(board.refreshOnce());
    QCOMPARE(board.ready(), blanks({u"101"_s, u"101"_s}, 6));
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("101 K2"));
}

// The fixture's default for a box that no script expects: closed and noted,
// so that such a test fails at once instead of waiting for the time-out.
void TestBoardRefresh::unexpectedBoxIsClosedAndNoted() {
    allStations();
    Board board(folder());
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type to f_type_broken")});
    QVERIFY(board.tick());
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type_broken to f_type")});
    QCOMPARE(FBoxes->take(), QStringList{u"DID 데이터 로딩 실패"_s});
}

// A server that stops answering (process stopped, host gone without a
// reset) never holds the user-interface thread: a heartbeat timer and the
// blink go on while the refresh waits, the call is cut at its deadline, and
// the failure names the lost network request.
void TestBoardRefresh::stalledServerNeverHoldsTheBoard() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    DidOptions[OptBlinkLastOrder] = {true, 60, QString()};
    Board board(folder());
    board.refresh.start();
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));

    int heartbeats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(10);
    connect(&heartbeat, &QTimer::timeout, this, [&heartbeats] { ++heartbeats; });
    heartbeat.start();

    ModalScript script;
    script.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnOKClick(); });
    FServer.pause();
    const auto resume = qScopeGuard([this] { FServer.resume(); });
    QSignalSpy ended(&board.refresh, &OrderRefresh::roundEnded);
    board.refresh.Timer1Timer();
    QVERIFY(board.refresh.refreshing());
    board.blink.start();
    const bool shownBefore = board.widget.findChild<QLabel*>(u"lbOrder01"_s)->isHidden();
    QTRY_VERIFY(heartbeats >= 50);
    QTRY_VERIFY(board.widget.findChild<QLabel*>(u"lbOrder01"_s)->isHidden() != shownBefore);
    QVERIFY(board.refresh.refreshing()); // all of it while the server holds the statement

    QVERIFY(ended.wait(fb::Database::TimeoutMs + 10000));
    QVERIFY(EndRequest::filed());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    const QList<QByteArray> logs = ErrorLogs(folder());
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().contains("Unable to complete network request to host \"127.0.0.1\"."));
}

// While the box about a lost server is up, the board tries the server in
// the background; the box stays while the server is away and closes as its
// time-out would once the server answers. The lost connection still ends the
// program after the box.
void TestBoardRefresh::boxClosesOnceTheServerAnswers() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    Board board(folder());
    board.refresh.FRetryMs = 100;
    board.refresh.start();
    QVERIFY(board.tick());

    // The box runs its own loop: the server comes back from a timer of it,
    // once the board has tried it a few times in vain.
    FServer.kill();
    QString shown;
    int triedBefore = 0;
    bool upWhileAway = false;
    QString restarted = u"not restarted"_s;
    QTimer comeBack;
    comeBack.setInterval(50);
    connect(&comeBack, &QTimer::timeout, this, [&] {
        if (board.refresh.FRetries < triedBefore + 3)
            return;
        comeBack.stop();
        upWhileAway = fmMsgBox != nullptr;
        restarted = FServer.start();
    });
    ModalScript script; // the box is expected, and left to itself
    script
        .on<TfmMsgBox>([&](TfmMsgBox& box) {
            shown = box.lbMsgBox->text();
            triedBefore = board.refresh.FRetries;
            comeBack.start();
        })
        .on<TfmMsgBox>([](TfmMsgBox&) {}, [] { return false; });
    QSignalSpy ended(&board.refresh, &OrderRefresh::roundEnded);
    board.refresh.Timer1Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
    QCOMPARE(shown, u"DID 데이터 로딩 실패"_s);
    QVERIFY(upWhileAway);
    QCOMPARE(restarted, QString());
    QVERIFY(fmMsgBox == nullptr);
    QVERIFY(EndRequest::filed());
}

// The refresh sends the order statement prepared, with the business date and
// the station as parameters: its rows are those of the statement with both
// written into its text, whatever the station's name.
void TestBoardRefresh::textAndPreparedStatementAgree_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("saleDate");
    QTest::addColumn<int>("rows"); // as both give them

    QTest::newRow("all stations") << AllStations << kToday << 8;
    QTest::newRow("one station") << u"K1"_s << kToday << 2;
    QTest::newRow("another station, NULL waiting number") << u"K2"_s << kToday << 2;
    QTest::newRow("Hangul name") << u"주방1"_s << kToday << 2;
    QTest::newRow("name stored with blanks at its end") << u"K3"_s << kToday << 1;
    QTest::newRow("option with blanks at its end") << u"K1  "_s << kToday << 2;
    QTest::newRow("quote in the name") << u"K'4"_s << kToday << 1;
    QTest::newRow("unknown station") << u"K9"_s << kToday << 0;
    QTest::newRow("empty station") << QString() << kToday << 0;
    QTest::newRow("name longer than the column") << QString(60, u'K') << kToday << 0;
    QTest::newRow("another day") << AllStations << u"20240104"_s << 1;
    QTest::newRow("empty day") << AllStations << u"20240107"_s << 0;
    QTest::newRow("empty date") << u"K1"_s << QString() << 0;
}

void TestBoardRefresh::textAndPreparedStatementAgree() {
    QFETCH(QString, station);
    QFETCH(QString, saleDate);
    QFETCH(int, rows);
    // Order 1 finished by two stations at one moment; waiting numbers with
    // a letter and NULL.
    exec(orderRows({u"1 101 1 K1 2 10"_s, u"1 101 1 K2 2 10"_s, u"2 102 A2 K1 1 20"_s,
                    u"3 103 - K2 2 30"_s, u"4 104 4 주방1 2 40"_s, u"5 105 5 주방1 1 50"_s,
                    u"6 106 6 K'4 2 60"_s}) +
         QStringList{OrderRow(kToday, 7, u"107"_s, u"7"_s),
                     KdsRow(kToday, 7, u"K3  "_s, 2, kNoon.addSecs(70)),
                     OrderRow(u"20240104"_s, 1, u"901"_s, u"1"_s),
                     KdsRow(u"20240104"_s, 1, u"K1"_s, 2, kNoon.addSecs(-3600))});
    const auto rowsOf = [](const fb::DataSet& data) {
        QStringList texts;
        for (const std::vector<fb::Value>& row : data.rows()) {
            QStringList fields;
            for (const fb::Value& value : row)
                fields << fb::DataSet::toText(value);
            texts << fields.join(u'|');
        }
        texts.sort();
        return texts;
    };

    fb::Database& database = DM->dbSvr;
    fb::Transaction textTransaction(database);
    fb::DataSet text(database, textTransaction);
    text.setSelectSql(OrderQuerySql(station, saleDate));
    text.open();

    fb::Transaction transaction(database);
    fb::PreparedSelect statement(database);
    statement.prepare(transaction, OrderStatementSql(station == AllStations));
    fb::DataSet prepared(database, transaction);
    const QStringList values = OrderStatementValues(station, saleDate);
    if (statement.fits(values)) {
        prepared.open(statement, values);
        QCOMPARE(prepared.columns(), text.columns());
    }
    QCOMPARE(rowsOf(prepared), rowsOf(text));
    QCOMPARE(text.recordCount(), rows);
}

// The POS opens the next business day while the board runs: from the next
// reading of the date on, the board shows that day's orders; the old day's
// orders, still changing at a station, are never announced.
void TestBoardRefresh::nextBusinessDayFollowed() {
    const QString tomorrow = QStringLiteral("20240106");
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));

    // Read with every refresh from now on instead of once a minute.
    board.refresh.FSaleDateIntervalMs = 0;
    exec({RegisterRow(tomorrow), OrderRow(kToday, 2, QStringLiteral("102"), std::nullopt),
          KdsRow(kToday, 2, QStringLiteral("K1"), 2, kNoon.addSecs(60))});
    QVERIFY(board.tick());
    QCOMPARE(board.refresh.FSaleDate, tomorrow);
    QCOMPARE(board.ready(), blanks({}, 6));
    QCOMPARE(board.player.plays, 0);

    // The new day's numbers start again at 101.
    exec({OrderRow(tomorrow, 1, QStringLiteral("101"), std::nullopt),
          KdsRow(tomorrow, 1, QStringLiteral("K1"), 2, kNoon.addDays(1))});
    QVERIFY(board.tick());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.player.plays, 1);
}

QTEST_MAIN(TestBoardRefresh)
#include "test_board_refresh.moc"
