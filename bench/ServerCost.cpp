#include "ServerCost.h"

#include "BareClient.h"
#include "RefreshTiming.h"
#include "Report.h"
#include "board/BoardOptions.h"
#include "board/OrderQuery.h"
#include "data/TDM.h"
#include "platform/firebird/Firebird.h"
#include "platform/modal/EndRequest.h"
#include "platform/text/AnsiCodec.h"
#include "support/BoardRig.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>

namespace numora::bench {

namespace {

// utime + stime of a process, in seconds.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        giveUp(QStringLiteral("cannot read the server's /proc times"));
    // The fields after the program name, which may hold blanks itself.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 13)
        giveUp(QStringLiteral("cannot read the server's /proc times"));
    return (fields[11].toDouble() + fields[12].toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server's CPU milliseconds per call of round.
double serverMsPer(qint64 pid, int rounds, const std::function<void()>& round) {
    for (int i = 0; i < 5; ++i)
        round(); // caches warm, statements prepared
    const double before = cpuSeconds(pid);
    for (int i = 0; i < rounds; ++i)
        round();
    return (cpuSeconds(pid) - before) * 1000.0 / rounds;
}

} // namespace

void serverCpuPerRefresh(const test::FirebirdServer& server, const QString& station, int rounds) {
    AttachedBoard attached(server);
    fb::Database& database = attached.database;
    test::BoardRig& board = attached.board;
    DidOptions[OptMainKds] = {true, 0, station};
    const QString saleDate = board.refresh.FSaleDate;

    BareClient bare(server.databaseName(), server.userName(), server.password());
    bare.prepare(AnsiCodec::fromUnicode(OrderQuerySql(station, saleDate)));

    // The statement as new text in a transaction of its own, each time.
    const auto textStatement = [&] {
        try {
            fb::Transaction transaction(database);
            fb::DataSet orders(database, transaction);
            orders.setSelectSql(OrderQuerySql(station, saleDate));
            orders.open();
        } catch (const fb::FbError& error) {
            giveUp(error.message());
        }
    };
    const auto boardRefresh = [&] {
        if (!board.refreshOnce())
            giveUp(QStringLiteral("the refresh did not answer"));
    };
    const auto barePrepared = [&] { bare.runPrepared(); };

    const qint64 pid = server.pid();
    // Twice each, one after another, so that a passing load touches all three.
    double text = 0;
    double refresh = 0;
    double prepared = 0;
    for (int pass = 0; pass < 2; ++pass) {
        text += serverMsPer(pid, rounds, textStatement) / 2;
        refresh += serverMsPer(pid, rounds, boardRefresh) / 2;
        prepared += serverMsPer(pid, rounds, barePrepared) / 2;
    }
    say("  station \"%s\", %d refreshes of each kind (twice), the server's utime + stime per "
        "refresh:",
        station.toUtf8().constData(), rounds);
    say("    statement as new text each time (before)       %7.3f ms", text);
    say("    the board's refresh (prepared, parameters)      %7.3f ms  = %.2f of before (goal "
        "<= 0.5)",
        refresh, refresh / text);
    say("    bare prepared statement, execute and fetch      %7.3f ms  refresh / bare = %.2f "
        "(goal <= 1.2)",
        prepared, refresh / prepared);
    DidOptions.clear();
}

namespace {

// Measures the worst lateness of a 10 ms heartbeat while the event loop runs
// for `seconds`; `during` starts the work, `after` ends it (the loop then
// runs on until the work has come back).
qint64 worstLateness(int seconds, const std::function<void()>& during,
                     const std::function<void()>& after) {
    QElapsedTimer since;
    qint64 worst = 0;
    bool measuring = true;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (measuring)
            worst = std::max(worst, since.restart() - 10);
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, [&] {
        measuring = false;
        after();
        loop.quit();
    });
    since.start();
    heartbeat.start();
    during();
    loop.exec();
    return worst;
}

} // namespace

void guiStalls(test::FirebirdServer& server, int seconds) {
    fb::Database database;
    try {
        server.attach(database);
    } catch (const fb::FbError& error) {
        giveUp(error.message());
    }
    const QString saleDate = LoadSaleDate(database);
    DidOptions[OptMainKds] = {true, 0, AllStations};
    // A failure box closes by itself at once; a box about the lost server
    // still waits until the server answers again.
    qputenv("NUMORA_BOX_TIMEOUT", "1");

    const auto board = [&](bool stopped) {
        test::BoardRig rig([&database]() -> fb::Database& { return database; },
                           [] { return QString(); });
        rig.refresh.FSaleDate = saleDate;
        return worstLateness(
            seconds,
            [&] {
                rig.refresh.start();
                if (stopped)
                    QTimer::singleShot(1500, &rig.widget, [&server] { server.pause(); });
            },
            [&] {
                rig.refresh.pause();
                server.resume();
            });
    };
    // The statement on the user-interface thread, once a second after the
    // previous one ended, on an attachment made again after a failure.
    const auto before = [&](bool stopped) {
        fb::Database own;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            try {
                if (!own.connected())
                    server.attach(own);
                fb::Transaction transaction(own);
                fb::DataSet orders(own, transaction);
                orders.setSelectSql(OrderQuerySql(AllStations, saleDate));
                orders.open();
            } catch (const fb::FbError&) {
                own.disconnect();
            }
            tick.start(1000);
        });
        return worstLateness(
            seconds,
            [&] {
                tick.start(100);
                if (stopped)
                    QTimer::singleShot(1500, &tick, [&server] { server.pause(); });
            },
            [&] {
                tick.stop();
                server.resume();
            });
    };
    say("  the longest lateness of a 10 ms heartbeat on the user-interface thread over %d s:",
        seconds);
    // The machine's own: other work on the cores delays the heartbeat too.
    say("    no refresh at all (the machine's own lateness)                   %6lld ms",
        worstLateness(
            seconds, [] {}, [] {}));
    say("    server answering: statement on the user-interface thread (before) %6lld ms; the "
        "board's refresh %6lld ms (goal <= 20)",
        before(false), board(false));
    say("    server stopped:   statement on the user-interface thread (before) %6lld ms; the "
        "board's refresh %6lld ms (goal <= 100)",
        before(true), board(true));
    qunsetenv("NUMORA_BOX_TIMEOUT");
    EndRequest::reset(); // the lost connection asked the program to end
    DidOptions.clear();
}

} // namespace numora::bench
