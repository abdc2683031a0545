// A demo counter for the board: a private Firebird server with a POS
// database, a program folder with the board, and a simulated counter whose
// orders appear, are prepared at KDS stations, become ready and leave.
//
//   numora_demo --board build/NUMORA [--folder demo] [--display 0|1] [--pace 4]
//
// The board is started with the database password in its environment and
// runs until it is closed (double-click the logo); then everything stops.

#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"
#include "support/BoardProcess.h"
#include "support/ChimeWav.h"
#include "support/FirebirdServer.h"
#include "support/PosData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <list>

using namespace numora;

namespace {

// volatile sig_atomic_t is the type that a signal handler may portably write.
volatile std::sig_atomic_t gStopRequested = 0;

// Does nothing but set the flag, since hardly any Qt call is allowed inside a signal handler. The
// one-second clock in main() reads it, so a stop can take up to a second to begin.
void requestStop(int) {
    gStopRequested = 1;
}

// Used twice: demoRows() registers these names as KDS stations, and Counter draws from them for
// its orders, so both sides agree on the spelling.
const QStringList kStations{QStringLiteral("주방 1"), QStringLiteral("주방 2"),
                            QStringLiteral("음료")};

void say(const QString& text) {
    std::fprintf(stderr, "numora_demo: %s\n", text.toLocal8Bit().constData());
}

// Runs statements in one transaction on the demo's own attachment.
bool execute(fb::Database& database, const QStringList& statements) {
    // A database error is printed here and becomes false. main() ends the program on it, while
    // Counter carries on with its next order or step.
    try {
        fb::RunInOneTransaction(database, statements);
        return true;
    } catch (const fb::FbError& error) {
        say(QStringLiteral("statement failed: ") + error.message());
        return false;
    }
}

// One order of the simulated counter and when its next step is due.
struct DemoOrder {
    // Steps go forward only, one per advance(). An order that reaches Gone is dropped from the
    // list in the same tick.
    enum class Step { Paid, Preparing, Ready, Gone };
    // Together with the sale date this identifies the order's rows in the database.
    int seq = 0;
    QStringList stations;
    Step step = Step::Paid;
    int dueIn = 0; // seconds
};

// The counter: a new paid order every few seconds; a second or two later its
// stations start preparing it; some seconds later each station finishes it;
// after a while on the board the customer collects it and it leaves.
class Counter {
public:
    // Keeps a reference to the database, which must outlive the counter. The sale date is fixed
    // here, so a demo running past midnight goes on filing orders under the day it began.
    Counter(fb::Database& database, QString saleDate, int pace)
        : FDatabase(database), FSaleDate(std::move(saleDate)), FPace(pace) {}

    // Expects to be called once a second, because the waiting times are counted in calls.
    void tick() {
        // The count starts at 0, so the very first tick creates an order.
        if (--FNextOrderIn <= 0) {
            newOrder();
            // bounded(n) yields 0 to n - 1: a pace of 4 gives 4 to 8 seconds until the next order.
            FNextOrderIn = FPace + FRandom.bounded(FPace + 1);
        }
        for (DemoOrder& order : FOrders)
            if (--order.dueIn <= 0)
                advance(order);
        // Done after the loop, because removing an order while the loop stands on it would
        // invalidate the iteration.
        FOrders.remove_if([](const DemoOrder& o) { return o.step == DemoOrder::Step::Gone; });
    }

private:
    void newOrder() {
        DemoOrder order;
        // The number is used up even if the insert below fails, so no later order gets it again.
        order.seq = ++FLastSeq;
        // If a second station is added below, it is the next one in kStations, wrapping round:
        // index 2 gives (2 + 1) % 3 = 0. The two therefore always differ.
        order.stations << kStations[FRandom.bounded(kStations.size())];
        // Now and then an order goes to two stations (it then shows twice
        // while the board follows all stations).
        if (FRandom.bounded(5) == 0)
            order.stations
                << kStations[(kStations.indexOf(order.stations[0]) + 1) % kStations.size()];
        order.dueIn = 1 + FRandom.bounded(2);
        // Order 7 gets order number 1007 and waiting number 7.
        const QString orderNo = QString::number(1000 + order.seq);
        const QString waitNo = QString::number(order.seq);
        // The order joins the list only once its row is stored, so later steps do not work on an
        // order the database refused.
        if (execute(FDatabase, {test::OrderRow(FSaleDate, order.seq, orderNo, waitNo)}))
            FOrders.push_back(order);
    }

    void advance(DemoOrder& order) {
        QStringList statements;
        // Begins with a blank because it is appended directly to the statements below. It names no
        // station, so it matches the rows of all the order's stations.
        const QString where = QStringLiteral(" where sal_ymd = %1 and sal_seq = %2")
                                  .arg(QuotedStr(FSaleDate))
                                  .arg(order.seq);
        switch (order.step) {
        // One row per station, with finish_flag 1; the next step raises the flag to 2.
        case DemoOrder::Step::Paid:
            for (const QString& station : order.stations)
                statements << QStringLiteral("insert into ss_kds_finish (sal_ymd, sal_seq, "
                                             "op_kpc_name, f_type, finish_flag, upd_dt) values "
                                             "(%1, %2, %3, '0', 1, current_timestamp)")
                                  .arg(QuotedStr(FSaleDate))
                                  .arg(order.seq)
                                  .arg(QuotedStr(station));
            order.step = DemoOrder::Step::Preparing;
            // 6 to 17 seconds of preparation.
            order.dueIn = 6 + FRandom.bounded(12);
            break;
        case DemoOrder::Step::Preparing:
            // An order at two stations becomes ready at both in the same moment.
            statements << QStringLiteral("update ss_kds_finish set finish_flag = 2, upd_dt = "
                                         "current_timestamp") +
                              where;
            order.step = DemoOrder::Step::Ready;
            // 15 to 39 seconds on the board before the customer collects it.
            order.dueIn = 15 + FRandom.bounded(25);
            break;
        case DemoOrder::Step::Ready:
            // Collected: cleared at the counter, or removed altogether.
            if (FRandom.bounded(2) == 0)
                statements << QStringLiteral("update os_order set clr_cd = 'C'") + where;
            else
                statements << QStringLiteral("delete from ss_kds_finish") + where
                           << QStringLiteral("delete from os_order") + where;
            order.step = DemoOrder::Step::Gone;
            break;
        case DemoOrder::Step::Gone:
            break;
        }
        // The order has already moved to its next step here. A failed statement is printed by
        // execute() but is not tried again.
        execute(FDatabase, statements);
    }

    fb::Database& FDatabase;
    QString FSaleDate;
    int FPace;
    int FNextOrderIn = 0;
    int FLastSeq = 0;
    std::list<DemoOrder> FOrders;
    QRandomGenerator FRandom{QRandomGenerator::securelySeeded()};
};

// Replaces any earlier content and counts a short write as a failure.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Returns an empty string on success and otherwise the message for the user. The folder must end
// in a slash, because file names are appended to it directly; main() adds it.
QString prepareProgramFolder(const QString& folder, const QString& board, int display,
                             const QString& serverAddress) {
    // Creates the program folder along with wav, and also succeeds when both exist from an earlier
    // run.
    if (!QDir().mkpath(folder + QStringLiteral("wav")))
        return QStringLiteral("cannot create ") + folder;
    const QString program = folder + QStringLiteral("NUMORA");
    // QFile::copy() refuses to overwrite, so the copy of an earlier run has to go first. On a
    // first run there is nothing to remove, hence the result is ignored.
    QFile::remove(program);
    // A copy, not a link: the board's program folder is where its file lies.
    if (!QFile::copy(board, program))
        return QStringLiteral("cannot copy %1 to %2").arg(board, program);
    if (!writeFile(folder + QStringLiteral("wav/주문.wav"), test::ChimeWav()))
        return QStringLiteral("cannot write the call sound");
    if (!ProfileFile::write(folder + QStringLiteral("Config.Ini"), QStringLiteral("SERVER"),
                            QStringLiteral("SERVER_IP_NAME"), serverAddress) ||
        !ProfileFile::write(folder + QStringLiteral("Option.Ini"), QStringLiteral("DID"),
                            QStringLiteral("DISPLAY_SETTING"), QString::number(display)))
        return QStringLiteral("cannot write the ini files in ") + folder;
    return {};
}

QStringList demoRows(const QString& saleDate) {
    const QString pc = TDM::ComputerName().left(50);
    // Clearing comes first, so the rows added below start from emptied tables. The whole list runs
    // in one transaction.
    QStringList rows = test::ClearPosTables();
    rows << test::RegisterRow(QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")))
         << test::RegisterRow(saleDate);
    for (const QString& station : kStations)
        rows << QStringLiteral("insert into SS_Etc_Option (Title, Note) values ('KDS', %1)")
                    .arg(QuotedStr(station));
    rows << test::OptionRow(1000, pc, 0, QStringLiteral("전체 ALL"))
         << test::OptionRow(1002, pc, 0, QStringLiteral("65535")) // the newest number in yellow
         << test::OptionRow(1004, pc, 3, QString());              // blink 3 seconds
    return rows;
}

} // namespace

// Sets things up in the order they depend on each other: server, attachment, rows, program folder,
// board, counter. Returns 2 when --board is missing, 1 when the setup fails or the board does not
// end normally, and otherwise the board's own exit status.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The board on a simulated POS counter."));
    parser.addHelpOption();
    const QCommandLineOption boardOption(QStringLiteral("board"),
                                         QStringLiteral("The built board program."),
                                         QStringLiteral("file"));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Program folder of the demo board."),
                                          QStringLiteral("folder"), QStringLiteral("demo"));
    const QCommandLineOption displayOption(
        QStringLiteral("display"), QStringLiteral("0: 1920x1080 layout, 1: 1024x768 layout."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
                                        QStringLiteral("Seconds between new orders (at least)."),
                                        QStringLiteral("seconds"), QStringLiteral("4"));
    parser.addOptions({boardOption, folderOption, displayOption, paceOption});
    parser.process(app);
    if (!parser.isSet(boardOption)) {
        say(QStringLiteral("--board is required"));
        return 2;
    }
    const QString board = QFileInfo(parser.value(boardOption)).absoluteFilePath();
    const QString folder = QDir(parser.value(folderOption)).absolutePath() + QStringLiteral("/");
    const int display = parser.value(displayOption).toInt();
    // Text that is not a number reads as 0, and this raises it, like a negative value, to one
    // second.
    const int pace = std::max(1, parser.value(paceOption).toInt());

    // Installed before the server starts: a Ctrl+C during the setup does not kill the program
    // midway but is acted on at the first clock tick.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    say(QStringLiteral("starting a private Firebird server"));
    // Declared before the attachment and the board process, so it is destroyed after both, on the
    // early returns too.
    test::FirebirdServer server;
    if (const QString error = server.start(); !error.isEmpty()) {
        say(error);
        return 1;
    }
    fb::Database database;
    try {
        server.attach(database);
    } catch (const fb::FbError& error) {
        say(error.message());
        return 1;
    }
    const QString saleDate = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    if (!execute(database, demoRows(saleDate)))
        return 1;
    if (const QString error = prepareProgramFolder(folder, board, display, server.host());
        !error.isEmpty()) {
        say(error);
        return 1;
    }

    QProcess boardProcess;
    const QProcessEnvironment environment = test::BoardEnvironment();
    boardProcess.setProcessEnvironment(environment);
    // What the board prints appears in the terminal of the demo.
    boardProcess.setProcessChannelMode(QProcess::ForwardedChannels);
    say(QStringLiteral("starting the board in %1 (database %2)")
            .arg(folder, server.databaseName()));
    boardProcess.start(folder + QStringLiteral("NUMORA"), {});
    if (!boardProcess.waitForStarted(10000)) {
        say(QStringLiteral("cannot start the board: ") + boardProcess.errorString());
        return 1;
    }

    Counter counter(database, saleDate, pace);
    QTimer clock;
    clock.setInterval(1000);
    // The captured locals outlive the calls, because the clock ticks only while app.exec() below
    // is running.
    QObject::connect(&clock, &QTimer::timeout, &app, [&] {
        if (gStopRequested) {
            // Stops new orders and keeps this branch from running a second time.
            clock.stop();
            boardProcess.terminate();
            // A board that has not ended by then is ended for sure.
            QTimer::singleShot(5000, &boardProcess, &QProcess::kill);
            // The event loop keeps running: the end of the board process is what quits it, through
            // the connection below.
            return;
        }
        counter.tick();
    });
    QObject::connect(&boardProcess, &QProcess::finished, &app, &QCoreApplication::quit);
    clock.start();
    app.exec();

    clock.stop();
    // Covers an event loop that ended while the board was still running.
    if (boardProcess.state() != QProcess::NotRunning) {
        boardProcess.terminate();
        if (!boardProcess.waitForFinished(5000))
            boardProcess.kill();
    }
    // The attachment is closed while its server is still there to answer.
    database.disconnect();
    server.stop();
    // A board that crashed or was killed has no meaningful exit code, so it is reported as 1.
    if (boardProcess.exitStatus() != QProcess::NormalExit) {
        say(QStringLiteral("the board was stopped"));
        return 1;
    }
    say(QStringLiteral("the board ended with status %1").arg(boardProcess.exitCode()));
    return boardProcess.exitCode();
}
