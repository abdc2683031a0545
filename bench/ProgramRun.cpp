#include "ProgramRun.h"

#include "PosHistory.h"
#include "Report.h"
#include "data/Health.h"
#include "data/ProfileFile.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"
#include "support/BoardProcess.h"
#include "support/ChimeWav.h"
#include "support/FirebirdServer.h"
#include "support/PulseNullSink.h"
#include "support/XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <utility>
#include <vector>

namespace numora::bench {

namespace {

struct ProcessFigures {
    double cpuSeconds = 0;
    QString rss;
    QString hwm;
};

ProcessFigures figuresOf(qint64 pid) {
    ProcessFigures figures;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The fields after the program name, which may hold blanks itself.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 here.
        if (fields.size() > 13)
            figures.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) /
                                 static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                figures.rss = QString::fromLatin1(line.mid(6)).simplified();
            else if (line.startsWith("VmHWM:"))
                figures.hwm = QString::fromLatin1(line.mid(6)).simplified();
        }
    }
    return figures;
}

// The number that the server gives the next transaction that starts.
qint64 nextTransaction(fb::Database& database) {
    try {
        fb::Transaction transaction(database);
        fb::DataSet counter(database, transaction);
        counter.setSelectSql(QStringLiteral("select mon$next_transaction n from mon$database"));
        counter.open();
        return std::get<qint64>(counter.field(QStringLiteral("n")));
    } catch (const std::exception& error) {
        giveUp(QString::fromUtf8(error.what()));
    }
}

} // namespace

// Each report of a change replaces the file, as a refresh round does at most
// once a second.
void timeMetricsWrites() {

    QTemporaryDir dir;
    Health health(dir.filePath(QStringLiteral("numora.prom")));
    Health::refreshed(16, 6, 5);
    std::vector<qint64> writeNs;
    QElapsedTimer clock;
    const auto cpuNs = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    };
    const qint64 cpuBefore = cpuNs();
    for (int i = 0; i < 2000; ++i) {
        clock.start();
        Health::settingsOpen(i % 2 == 0);
        writeNs.push_back(clock.nsecsElapsed());
    }
    const double cpuUs = (cpuNs() - cpuBefore) / 1e3 / static_cast<double>(writeNs.size());
    say("  one replacement of the file (%lld bytes), %zu runs: %.1f us of CPU; wall time "
        "median %.1f us (p10 %.1f, p90 %.1f); at one a second %.4f %% of one core",
        QFileInfo(dir.filePath(QStringLiteral("numora.prom"))).size(), writeNs.size(), cpuUs,
        median(writeNs) / 1e3, percentile(writeNs, 0.1) / 1e3, percentile(writeNs, 0.9) / 1e3,
        cpuUs / 1e4);
}

namespace {

// Counts how often the board replaced its metrics file, from the file itself:
// every replacement puts a new file (a new inode, a new change time) under
// the name. Watching the folder for the temporary file's creation does not
// count them: the kernel merges unread events that name the same file, and
// the temporary file always has the same name. Sampled ten times a second,
// a replacement (at most one a second) is not missed.
class Replacements {
public:
    explicit Replacements(const QString& file) : FFile(QFile::encodeName(file)) {}

    // Looks at the file once; call it often.
    void sample() {
        struct stat now = {};
        if (::stat(FFile.constData(), &now) != 0)
            return;
        const bool changed =
            FSeen && (now.st_ino != FLast.st_ino || now.st_ctim.tv_sec != FLast.st_ctim.tv_sec ||
                      now.st_ctim.tv_nsec != FLast.st_ctim.tv_nsec);
        FCount += changed;
        FLast = now;
        FSeen = true;
    }
    // The replacements seen since the last call.
    int take() {
        sample();
        return std::exchange(FCount, 0);
    }

private:
    QByteArray FFile;
    struct stat FLast = {};
    bool FSeen = false;
    int FCount = 0;
};

} // namespace

void runBoard(const test::FirebirdServer& server, fb::Database& database, const QDate& today,
              int orders, int seconds, const QSize& screen, bool metrics, int& announced) {
    test::XServer x(screen);
    if (const QString error = x.start(); !error.isEmpty())
        giveUp(error);

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/");
    QFile wave(folder + QStringLiteral("wav/주문.wav"));
    if (!QDir(folder).mkdir(QStringLiteral("wav")) ||
        !QFile::copy(QStringLiteral(NUMORA_BINARY), folder + QStringLiteral("NUMORA")) ||
        !wave.open(QIODevice::WriteOnly) || wave.write(test::ChimeWav()) <= 0 ||
        !ProfileFile::write(folder + QStringLiteral("Config.Ini"), QStringLiteral("SERVER"),
                            QStringLiteral("SERVER_IP_NAME"), server.host()) ||
        !ProfileFile::write(folder + QStringLiteral("Option.Ini"), QStringLiteral("DID"),
                            QStringLiteral("DISPLAY_SETTING"), QStringLiteral("0")))
        giveUp(QStringLiteral("cannot prepare the program folder ") + folder);
    wave.close();

    // The call sound plays into a sound device, as on a counter PC.
    test::PulseNullSink sink;
    const QString sinkError = sink.start();
    say("  call sound: %s",
        sinkError.isEmpty() ? "into the null sink of a private sound server"
                            : qPrintable(QStringLiteral("no sound device (%1)").arg(sinkError)));

    QProcessEnvironment environment = test::BoardEnvironment(QStringLiteral("xcb"));
    // Its own instance lock: a board running elsewhere on this machine does not stop it.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const QString metricsFile = folder + QStringLiteral("numora.prom");
    environment.remove(QStringLiteral("NUMORA_METRICS_FILE"));
    if (metrics)
        environment.insert(QStringLiteral("NUMORA_METRICS_FILE"), metricsFile);
    Replacements replaced(metricsFile);
    QProcess board;
    board.setProcessEnvironment(environment);
    board.setProcessChannelMode(QProcess::ForwardedChannels);
    // The board must not outlive a benchmark that gives up.
    board.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    board.start(folder + QStringLiteral("NUMORA"), {});
    if (!board.waitForStarted(10000))
        giveUp(QStringLiteral("cannot start the board: ") + board.errorString());
    const qint64 pid = board.processId();

    // Start-up (layout, options, first refresh) is over well within 5 s.
    QThread::sleep(5);
    const qint64 firstTransaction = nextTransaction(database);
    replaced.take();
    const ProcessFigures before = figuresOf(pid);
    QElapsedTimer clock;
    clock.start();
    const QString ymd = QuotedStr(today.toString(QStringLiteral("yyyyMMdd")));
    const int announcedBefore = announced;
    while (clock.elapsed() < seconds * 1000LL && board.state() == QProcess::Running) {
        board.waitForFinished(100);
        replaced.sample();
        if (clock.elapsed() >= 10000 + (announced - announcedBefore) * 20000LL) {
            // A KDS station finishes the oldest order still in preparation,
            // later in the day than every order before it.
            ++announced;
            const QString finished =
                QuotedStr(QDateTime(today, QTime(23, 50))
                              .addSecs(announced)
                              .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
            execute(database, {QStringLiteral("update ss_kds_finish set finish_flag = 2, upd_dt = "
                                              "cast(%1 as timestamp) where sal_ymd = %2 and "
                                              "sal_seq = %3")
                                   .arg(finished, ymd)
                                   .arg(orders - kPreparing + announced)});
        }
    }
    const double wall = clock.elapsed() / 1000.0;
    const ProcessFigures after = figuresOf(pid);
    const int replacements = replaced.take();
    // Every refresh runs in a transaction of its own; the updates above and
    // the reading of this counter add one each.
    const qint64 transactions =
        nextTransaction(database) - firstTransaction - (announced - announcedBefore) - 1;
    if (board.state() != QProcess::Running)
        giveUp(QStringLiteral("the board ended early with status %1").arg(board.exitCode()));
    const int logged = static_cast<int>(
        QDir(folder + QStringLiteral("NUMORA_Errlog")).entryList(QDir::Files).size());
    board.terminate();
    if (!board.waitForFinished(10000))
        board.kill();

    const double cpu = after.cpuSeconds - before.cpuSeconds;
    say("  %.1f s of running: %lld refreshes, %d new ready orders announced, error log files: %d",
        wall, transactions, announced - announcedBefore, logged);
    say("  CPU: %.2f s = %.2f %% of one core  (target < 2 %%); %.2f s during start-up", cpu,
        100.0 * cpu / wall, before.cpuSeconds);
    say("  memory: VmRSS %s, VmHWM %s  (target < 150 MB)", after.rss.toUtf8().constData(),
        after.hwm.toUtf8().constData());
    if (metrics)
        say("  metrics file: replaced %d times (%.2f a second), %lld bytes", replacements,
            replacements / wall, QFileInfo(metricsFile).size());
}

} // namespace numora::bench
