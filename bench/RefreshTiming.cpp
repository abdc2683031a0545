/*
 * Connects a board rig and a bare client to the same server and times them in turn on the same
 * order query, one refresh and then one bare run per pass. The medians of the two series give the
 * ratios printed at the end.
 */
#include "RefreshTiming.h"

#include "BareClient.h"
#include "Report.h"
#include "board/BoardOptions.h"
#include "board/OrderQuery.h"
#include "data/TDM.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/AnsiCodec.h"
#include "support/BoardRig.h"
#include "support/FirebirdServer.h"

#include <QElapsedTimer>

#include <vector>

namespace numora::bench {

AttachedBoard::AttachedBoard(const test::FirebirdServer& server) {
    try {
        server.attach(database);
    } catch (const fb::FbError& error) {
        giveUp(error.message());
    }
    ReadDidOptions(database, TDM::ComputerName().left(50), board.lookup());
    // The query text is built from this date, so it must be loaded before timeRefresh calls
    // OrderQuerySql.
    board.refresh.FSaleDate = LoadSaleDate(database);
}

void timeRefresh(const test::FirebirdServer& server, const QString& station) {
    AttachedBoard attached(server);
    test::BoardRig& board = attached.board;
    // Set after the constructor has read the options, so that reading them cannot replace the
    // station asked for.
    DidOptions[OptMainKds].OptValueStr = station;

    BareClient bare(server.databaseName(), server.userName(), server.password());
    const QByteArray sql = AnsiCodec::fromUnicode(OrderQuerySql(station, board.refresh.FSaleDate));

    std::vector<qint64> refreshNs;
    std::vector<qint64> statementNs;
    std::vector<qint64> transactionNs;
    int rows = 0;
    QElapsedTimer total;
    total.start();
    constexpr int warmUp = 5;
    for (int run = 0; run < warmUp + 1000; ++run) {
        // At least 60 measured runs come first, whatever they take: with 5 warm-up runs the clock
        // counts from run 65 on. After that, 20 s in total, warm-up included, end the series
        // before its 1000 runs.
        if (run >= warmUp + 60 && total.elapsed() > 20000)
            break;
        QElapsedTimer clock;
        clock.start();
        if (!board.refreshOnce())
            giveUp(QStringLiteral("the refresh did not answer"));
        const qint64 refresh = clock.nsecsElapsed();
        qint64 statement = 0;
        qint64 withTransaction = 0;
        // Runs right after the refresh, so that a passing load on the machine falls on both series
        // alike.
        rows = bare.run(sql, statement, withTransaction);
        if (run >= warmUp) {
            refreshNs.push_back(refresh);
            statementNs.push_back(statement);
            transactionNs.push_back(withTransaction);
        }
    }
    // Nanoseconds to milliseconds: 2500000 becomes 2.5.
    const double refresh = median(refreshNs) / 1e6;
    const double statement = median(statementNs) / 1e6;
    const double withTransaction = median(transactionNs) / 1e6;
    say("  station \"%s\", business date %s, %d result rows, %zu runs each",
        station.toUtf8().constData(), board.refresh.FSaleDate.toUtf8().constData(), rows,
        refreshNs.size());
    say("    ready:     %s", board.ready().join(u' ').toUtf8().constData());
    say("    preparing: %s", board.preparing().join(u' ').toUtf8().constData());
    say("    RefreshOrders                       median %8.3f ms  (p10 %.3f, p90 %.3f)", refresh,
        percentile(refreshNs, 0.1) / 1e6, percentile(refreshNs, 0.9) / 1e6);
    say("    bare statement (prepare/exec/fetch) median %8.3f ms  (p10 %.3f, p90 %.3f)", statement,
        percentile(statementNs, 0.1) / 1e6, percentile(statementNs, 0.9) / 1e6);
    say("    bare statement + its transaction    median %8.3f ms", withTransaction);
    // A ratio of medians, not a median of per-run ratios: 2.6 ms against 2.0 ms gives 1.3.
    say("    ratio refresh / bare statement: %.3f  (target <= 1.3);  / with transaction: %.3f",
        refresh / statement, refresh / withTransaction);
}

} // namespace numora::bench
