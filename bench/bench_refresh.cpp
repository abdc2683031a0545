// Refresh benchmark. In one run it
//  1. starts a private Firebird server and fills a POS database with a year
//     of history (default 365 business days of 1,500 orders, each with one or
//     two KDS rows), today being the last day;
//  2. times one RefreshOrders of the board (the board's own code, on widgets
//     off screen) against the same statement sent by a bare client through
//     the Firebird object API (prepare, execute, fetch all rows), alternating
//     the two, and prints the medians and their ratio;
//  3. measures the Firebird server's CPU time per refresh (the statement as
//     new text each time, as the board sent it before; the board's prepared
//     statement; the bare prepared statement), and the longest stall of the
//     user-interface thread with the server answering and stopped;
//  4. times the writing of the board's metrics file;
//  5. runs the real board program for a while (default 60 s) on that
//     database while it refreshes once a second and a new order becomes ready
//     every 20 s (call sound into a private sound server's null sink, blink),
//     and prints its CPU time and resident memory; on a private X server of
//     1920 x 1080 without and with its metrics file (NUMORA_METRICS_FILE),
//     on one of 3840 x 2160, where the board shows twice as large, and on
//     one of 1366 x 768, where it shows smaller;
//  5. starts the real board program 20 times on that database with an update
//     server that answers, and prints the time from exec to the first ready
//     number on the screen and when each start-up step ended; with
//     --baseline, another build of the program takes turns with this one.
//
//   bench_refresh [--days N] [--orders N] [--seconds N] [--cost-rounds N]
//                 [--stall-seconds N] [--starts N] [--baseline PROGRAM]
//                 [--starts-only]
//
// It prints figures only; nothing here passes or fails on a time.

#include "BareClient.h"
#include "PosHistory.h"
#include "ProgramRun.h"
#include "RefreshTiming.h"
#include "Report.h"
#include "ServerCost.h"
#include "StartTiming.h"
#include "board/BoardOptions.h"
#include "platform/firebird/Firebird.h"
#include "support/FirebirdServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QThread>

#include <algorithm>

using namespace numora;
using namespace numora::bench;

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the board's refresh on a year of data."));
    parser.addHelpOption();
    const QCommandLineOption daysOption(QStringLiteral("days"), QStringLiteral("Business days."),
                                        QStringLiteral("n"), QStringLiteral("365"));
    const QCommandLineOption ordersOption(QStringLiteral("orders"),
                                          QStringLiteral("Orders per business day."),
                                          QStringLiteral("n"), QStringLiteral("1500"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("How long the board program runs."),
                                           QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption roundsOption(
        QStringLiteral("cost-rounds"), QStringLiteral("Refreshes per figure of the server's CPU."),
        QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption stallOption(
        QStringLiteral("stall-seconds"),
        QStringLiteral("How long each figure of the user-interface thread's stall runs."),
        QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption startsOption(QStringLiteral("starts"),
                                          QStringLiteral("Starts of the board program timed."),
                                          QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption baselineOption(
        QStringLiteral("baseline"),
        QStringLiteral("Another build of the program whose starts take turns with this one's."),
        QStringLiteral("program"));
    const QCommandLineOption startsOnlyOption(QStringLiteral("starts-only"),
                                              QStringLiteral("Only the POS data and the starts."));
    parser.addOptions({daysOption, ordersOption, secondsOption, roundsOption, stallOption,
                       startsOption, baselineOption, startsOnlyOption});
    parser.process(app);
    const int days = std::max(1, parser.value(daysOption).toInt());
    const int orders = std::max(2 * kPreparing, parser.value(ordersOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int rounds = std::max(10, parser.value(roundsOption).toInt());
    const int stallSeconds = std::max(5, parser.value(stallOption).toInt());
    const int starts = std::max(1, parser.value(startsOption).toInt());
    QStringList programs{QStringLiteral(NUMORA_BINARY)};
    if (parser.isSet(baselineOption))
        programs << parser.value(baselineOption);

    say("Firebird server and POS database: %d days x %d orders", days, orders);
    test::FirebirdServer server;
    if (const QString error = server.start(); !error.isEmpty())
        giveUp(error);
    fb::Database database;
    try {
        server.attach(database);
    } catch (const fb::FbError& error) {
        giveUp(error.message());
    }
    const QDate today = QDate::currentDate();
    // The load writes without waiting for the disk; the POS server that the
    // board reads runs with synchronous writes, and so do the measurements.
    const auto setForcedWrites = [&server](int on) {
        BareClient setting(server.databaseName(), server.userName(), server.password(), on);
    };
    setForcedWrites(0);
    fill(database, today, days, orders);
    setForcedWrites(1);

    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly))
        say("%d cores; load average %s (other work on the machine widens the spread)",
            QThread::idealThreadCount(),
            loadAverage.readAll().split(' ').mid(0, 3).join(' ').constData());
    if (parser.isSet(startsOnlyOption)) {
        say("Starts of the board program, exec to the first numbers on the screen:");
        timeStarts(server, starts, programs);
        database.disconnect();
        server.stop();
        return 0;
    }
    say("One refresh against the bare statement:");
    timeRefresh(server, AllStations);
    timeRefresh(server, kStations[0]);
    say("The server's CPU time per refresh:");
    serverCpuPerRefresh(server, AllStations, rounds);
    serverCpuPerRefresh(server, kStations[0], rounds);
    say("The user-interface thread beside the server:");
    guiStalls(server, stallSeconds);
    say("The metrics file:");
    timeMetricsWrites();

    int announced = 0;
    const struct {
        QSize screen;
        bool metrics;
    } runs[] = {{QSize(1920, 1080), false},
                {QSize(1920, 1080), true},
                {QSize(3840, 2160), false},
                {QSize(1366, 768), false}};
    for (const auto& run : runs) {
        say("The board program for %d s on a screen of %d x %d%s:", seconds, run.screen.width(),
            run.screen.height(), run.metrics ? ", writing its metrics file" : "");
        runBoard(server, database, today, orders, seconds, run.screen, run.metrics, announced);
    }
    say("Starts of the board program, exec to the first numbers on the screen:");
    timeStarts(server, starts, programs);
    database.disconnect();
    server.stop();
    return 0;
}
