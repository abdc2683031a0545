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
    void stalledServerCutAtDeadline();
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
    board.refresh.RefreshOrders();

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

    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"102"_s, u"101"_s}, 6));
    QCOMPARE(board.player.plays, 0);
    QVERIFY(!board.refresh.FFirstRefresh);
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("102 K1"));
    QCOMPARE(board.timer1.interval(), 1000);
    QVERIFY(board.timer1.isActive());

    board.refresh.Timer1Timer(); // nothing changed
    QCOMPARE(board.player.plays, 0);

    exec(orderRows({u"3 103 3 K1 2 30"_s}));
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"103"_s, u"102"_s, u"101"_s}, 6));
    QCOMPARE(board.player.plays, 1);
    QCOMPARE(board.sound.FPlayCount, 0);
    QVERIFY(board.timer2.isActive());

    // The newest order collected: the next one moves up and is announced.
    exec({QStringLiteral("update os_order set clr_cd = 'X' where sal_seq = 3")});
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"102"_s, u"101"_s}, 6));
    QCOMPARE(board.player.plays, 2);

    // The same number from another station is a new key.
    exec({KdsRow(kToday, 2, u"K2"_s, 2, kNoon.addSecs(40))});
    board.refresh.Timer1Timer();
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("102 K2"));
    QCOMPARE(board.player.plays, 3);

    // Switching to waiting numbers changes the caption: announced again.
    DidOptions[OptUseWaitNo].OptUse = true;
    board.refresh.Timer1Timer();
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("2 K2"));
    QCOMPARE(board.player.plays, 4);
}

void TestBoardRefresh::emptyBoardThenFirstReadyOrderAnnounced() {
    allStations();
    Board board(folder());
    board.refresh.start();
    board.refresh.Timer1Timer();
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral(" "));
    board.refresh.Timer1Timer();
    QCOMPARE(board.player.plays, 0);

    exec(orderRows({u"1 101 1 K1 1 10"_s})); // preparing only: nothing to announce
    board.refresh.Timer1Timer();
    QCOMPARE(board.preparing(), blanks({u"101"_s}, 5));
    QCOMPARE(board.player.plays, 0);

    exec({KdsRow(kToday, 1, u"K1"_s, 2, kNoon.addSecs(20))});
    board.refresh.Timer1Timer();
    QCOMPARE(board.player.plays, 1);
}

void TestBoardRefresh::blinkOnlyWithItsOption() {
    allStations();
    DidOptions[OptBlinkLastOrder] = {true, 3, QString()};
    Board board(folder());
    board.refresh.start();
    board.refresh.Timer1Timer();
    QVERIFY(!board.timer3.isActive()); // the first refresh starts no blink

    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    board.blink.FBlinkElapsed = 2500;
    board.refresh.Timer1Timer();
    QVERIFY(board.timer3.isActive());
    QCOMPARE(board.blink.FBlinkElapsed, 0);
    board.timer3.stop();

    DidOptions[OptBlinkLastOrder] = TDIDOpt{};
    exec(orderRows({u"2 102 2 K1 2 20"_s}));
    board.refresh.Timer1Timer();
    QVERIFY(!board.timer3.isActive());
    QCOMPARE(board.player.plays, 2); // the sound still plays
}

void TestBoardRefresh::withoutMainKdsNoStatementIsSent() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    Board board(folder());
    for (QLabel* label : board.widget.findChildren<QLabel*>())
        label->setText(QStringLiteral("stale"));
    // A statement on the closed connection would fail with a box.
    DM->dbSvr.disconnect();
    int boxes = 0;
    ModalScript script;
    script.on<TfmMsgBox>([&boxes](TfmMsgBox& box) {
        ++boxes;
        box.btnOKClick();
    });
    board.refresh.start();
    board.refresh.Timer1Timer();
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
    board.refresh.Timer1Timer();
    QCOMPARE(shown, QStringLiteral("DID 데이터 로딩 실패"));
    QVERIFY(!timerWhileShown);
    QCOMPARE(board.timer1.interval(), 1000);
    QVERIFY(board.timer1.isActive());
    QVERIFY(!board.refresh.FFirstRefresh);
    QCOMPARE(board.refresh.FLastReadyKey, QString());
    QVERIFY(!EndRequest::filed());

    exec({QStringLiteral("alter table ss_kds_finish alter column f_type_broken to f_type")});
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.player.plays, 1);

    exec(orderRows({u"3 103 3 K1 2 30"_s}));
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type to f_type_broken")});
    ModalScript again;
    again.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnOKClick(); });
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.preparing(), blanks({u"102"_s}, 5));
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("101 K1"));
    QCOMPARE(board.player.plays, 1);
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type_broken to f_type")});

    // The failure went to the error log with the server's message as detail.
    const QList<QByteArray> logs = ErrorLogs(folder());
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().toUpper().contains("F_TYPE"));
}

void TestBoardRefresh::lostServerEndsProgram() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));

    FServer.kill();
    ModalScript script;
    script.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnOKClick(); });
    board.refresh.Timer1Timer();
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
    board.refresh.Timer1Timer();
    exec(orderRows({u"2 102 2 K1 2 20"_s}));
    board.refresh.Timer1Timer();
    QCOMPARE(board.player.plays, 1);

    // Both collected: the board empties and there is nobody to call.
    exec({QStringLiteral("update os_order set clr_cd = 'X'")});
    board.refresh.Timer1Timer();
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
    board.refresh.RefreshOrders();
    QCOMPARE(board.ready(), blanks({u"101"_s, u"101"_s}, 6));
    QCOMPARE(board.refresh.FLastReadyKey, QStringLiteral("101 K2"));
}

// The fixture's default for a box that no script expects: closed and noted,
// so that such a test fails at once instead of waiting for the time-out.
void TestBoardRefresh::unexpectedBoxIsClosedAndNoted() {
    allStations();
    Board board(folder());
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type to f_type_broken")});
    board.refresh.Timer1Timer();
    exec({QStringLiteral("alter table ss_kds_finish alter column f_type_broken to f_type")});
    QCOMPARE(FBoxes->take(), QStringList{u"DID 데이터 로딩 실패"_s});
}

// A server that stops answering (process stopped, host gone without a
// reset) holds the board no longer than the call deadline: the attachment is
// cut, the failure names the lost network request, and the user-interface
// thread runs again.
void TestBoardRefresh::stalledServerCutAtDeadline() {
    exec(orderRows({u"1 101 1 K1 2 10"_s}));
    allStations();
    Board board(folder());
    board.refresh.start();
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));

    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer ticker;
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, this,
            [&] { longestPause = std::max(longestPause, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();

    ModalScript script;
    script.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnOKClick(); });
    FServer.pause();
    const auto resume = qScopeGuard([this] { FServer.resume(); });
    QElapsedTimer took;
    took.start();
    board.refresh.Timer1Timer();
    const qint64 tookMs = took.elapsed();
    QTRY_VERIFY(longestPause > 0 && sinceTick.elapsed() < 200);

    const int deadline = fb::Database::TimeoutMs;
    QVERIFY2(tookMs < deadline + 5000, qPrintable(QString::number(tookMs)));
    QVERIFY2(longestPause < deadline + 2000, qPrintable(QString::number(longestPause)));
    QVERIFY(EndRequest::filed());
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    const QDir logs(folder() + QStringLiteral("NUMORA_Errlog"));
    const QStringList files = logs.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile log(logs.filePath(files.first()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(
        QStringLiteral("Unable to complete network request to host \"127.0.0.1\".").toUtf8()));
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
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));

    // Read with every refresh from now on instead of once a minute.
    board.refresh.FSaleDateIntervalMs = 0;
    exec({RegisterRow(tomorrow), OrderRow(kToday, 2, QStringLiteral("102"), std::nullopt),
          KdsRow(kToday, 2, QStringLiteral("K1"), 2, kNoon.addSecs(60))});
    board.refresh.Timer1Timer();
    QCOMPARE(board.refresh.FSaleDate, tomorrow);
    QCOMPARE(board.ready(), blanks({}, 6));
    QCOMPARE(board.player.plays, 0);

    // The new day's numbers start again at 101.
    exec({OrderRow(tomorrow, 1, QStringLiteral("101"), std::nullopt),
          KdsRow(tomorrow, 1, QStringLiteral("K1"), 2, kNoon.addDays(1))});
    board.refresh.Timer1Timer();
    QCOMPARE(board.ready(), blanks({u"101"_s}, 6));
    QCOMPARE(board.player.plays, 1);
}

QTEST_MAIN(TestBoardRefresh)
#include "test_board_refresh.moc"
