/*
 * Times starts of the board program from outside, by looking for its light digits in an X server's
 * shared frame buffer. timeStarts brings up the X server, maps its screen and answers the update
 * request; prepare then gives each program a folder of its own, and startOnce runs the programs in
 * rounds. Each run adds its samples to its Program, and report turns them into medians once the
 * rounds are over. Samples are microseconds counted from just before the exec and become
 * milliseconds only when printed.
 */
#include "StartTiming.h"

#include "Report.h"
#include "data/ProfileFile.h"
#include "support/BoardProcess.h"
#include "support/LocalHttpServer.h"
#include "support/XServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace numora::bench {

namespace {

// CLOCK_MONOTONIC is one clock for the whole machine, so a time taken here can be compared with
// one taken in another process.
qint64 monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// The screen of an Xvfb started with -shmem, read in place: an XWD image in
// shared memory (a header of 32-bit big-endian fields, colour entries of 12
// bytes, then 32-bit pixels 0x00RRGGBB).
class FrameBuffer {
public:
    // shmat reports failure as -1, not as null; it is turned into null so that the destructor
    // detaches only a real mapping.
    explicit FrameBuffer(int shmid) : FMemory(::shmat(shmid, nullptr, SHM_RDONLY)) {
        if (FMemory == reinterpret_cast<void*>(-1)) {
            FMemory = nullptr;
            return;
        }
        const auto* const data = static_cast<const uchar*>(FMemory);
        const auto field = [data](int index) { return qFromBigEndian<quint32>(data + 4 * index); };
        // Another pixel size leaves FPixels null and usable() false; the segment stays attached
        // until the destructor runs.
        if (field(11) != 32)
            return;
        // The pixels follow the header, whose size is field 0, and the colour entries: a header of
        // 160 bytes and 256 entries put them at 160 + 256 * 12 = 3232.
        FPixels = data + field(0) + field(19) * 12;
        FSize = QSize(int(field(4)), int(field(5)));
        FBytesPerLine = int(field(12));
    }
    ~FrameBuffer() {
        if (FMemory)
            ::shmdt(FMemory);
    }
    // A copy would detach the same mapping a second time.
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    bool usable() const { return FPixels != nullptr; }

    // Pixels of the area whose brightest channel is above 150.
    int brightPixels(const QRect& area) const {
        int count = 0;
        // Clipping keeps the reads inside the image; an empty intersection has its bottom above
        // its top, so the loop does not run and the count is 0.
        const QRect inside = area & QRect(QPoint(), FSize);
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(FPixels + y * FBytesPerLine);
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const quint32 p = line[x];
                // 0x00F0A030 has channels 240, 160 and 48 and counts; 0x00969696 has 150 in all
                // three and does not.
                count += qMax(qMax((p >> 16) & 0xff, (p >> 8) & 0xff), p & 0xff) > 150;
            }
        }
        return count;
    }

private:
    void* FMemory = nullptr;
    const uchar* FPixels = nullptr;
    QSize FSize;
    int FBytesPerLine = 0;
};

// The newest ready number of the full layout at factor 1; the splash over it
// is dark there, the digits are light.
const QRect kNewestReady(0, 100, 734, 300);
// Out of 734 * 300 = 220200 pixels, 400 bright ones are enough to tell that digits are showing.
constexpr int kDigitPixels = 400;

struct Program {
    QString label;
    std::unique_ptr<QTemporaryDir> folder;
    std::vector<qint64> shownUs;
    std::map<QByteArray, std::vector<qint64>> stepUs;
};

// The steps run in this order and the first failure skips the rest. With a server address and a
// layout stored, the start asks for neither; layout 0 is the full one that kNewestReady is
// measured on.
void prepare(Program& program, const QString& file, const test::FirebirdServer& server) {
    program.folder = std::make_unique<QTemporaryDir>();
    const QString folder = program.folder->path() + QStringLiteral("/");
    if (!program.folder->isValid() || !QFile::copy(file, folder + QStringLiteral("NUMORA")) ||
        !QFile::setPermissions(folder + QStringLiteral("NUMORA"),
                               QFile::permissions(file) | QFile::ExeOwner) ||
        !ProfileFile::write(folder + QStringLiteral("Config.Ini"), QStringLiteral("SERVER"),
                            QStringLiteral("SERVER_IP_NAME"), server.host()) ||
        !ProfileFile::write(folder + QStringLiteral("Option.Ini"), QStringLiteral("DID"),
                            QStringLiteral("DISPLAY_SETTING"), QStringLiteral("0")))
        giveUp(QStringLiteral("cannot prepare the program folder ") + folder);
}

// One start: exec to the first ready number on the screen, then a stop
// signal. The steps come from the program's debug output.
void startOnce(Program& program, const FrameBuffer& screen, const QString& updateServer) {
    const QString folder = program.folder->path() + QStringLiteral("/");
    QElapsedTimer dark;
    dark.start();
    // Digits left on the screen by the run before would be taken for this run's at the first look.
    while (screen.brightPixels(kNewestReady) >= kDigitPixels && dark.elapsed() < 10000)
        QThread::msleep(20);

    QProcessEnvironment environment = test::BoardEnvironment(QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), program.folder->path());
    environment.insert(QStringLiteral("NUMORA_UPDATE_URL"), updateServer);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("numora.startup.debug=true"));
    environment.remove(QStringLiteral("NUMORA_METRICS_FILE"));
    QProcess board;
    board.setProcessEnvironment(environment);
    board.setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the exec, so that the board does not outlive a benchmark that dies.
    board.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Taken before start(), so the cost of creating the process is part of the figure.
    const qint64 execUs = monotonicUs();
    board.start(folder + QStringLiteral("NUMORA"), {});
    if (!board.waitForStarted(10000))
        giveUp(QStringLiteral("cannot start the board: ") + board.errorString());
    qint64 shownUs = -1;
    // Ends at the digits, at the board's own exit or after 30 s; the last two leave shownUs at -1.
    // The pause of 2 ms between looks limits how finely the time is resolved.
    while (board.state() == QProcess::Running && monotonicUs() - execUs < 30000000) {
        if (screen.brightPixels(kNewestReady) >= kDigitPixels) {
            shownUs = monotonicUs() - execUs;
            break;
        }
        QThread::usleep(2000);
    }
    board.terminate();
    if (!board.waitForFinished(10000))
        board.kill();
    // Read before the check below, so that the failure message can carry what the board wrote.
    const QByteArray errors = board.readAllStandardError();
    if (shownUs < 0)
        giveUp(QStringLiteral("%1: no numbers on the screen within 30 s: %2")
                   .arg(program.label, QString::fromLocal8Bit(errors)));
    program.shownUs.push_back(shownUs);
    // Marks are milliseconds on the clock of execUs: a mark at 5000.25 ms with execUs 4900000
    // gives 5000250 - 4900000 = 100250 us.
    for (const test::StartupMark& mark : test::StartupMarks(errors))
        program.stepUs[mark.step].push_back(qRound64(mark.atMs * 1000) - execUs);
}

void report(const Program& program, int starts) {
    say("  %s, %d starts: numbers on the screen %.0f ms after exec (median; p10 %.0f, p90 %.0f, "
        "slowest %.0f)",
        qPrintable(program.label), starts, median(program.shownUs) / 1e3,
        percentile(program.shownUs, 0.1) / 1e3, percentile(program.shownUs, 0.9) / 1e3,
        percentile(program.shownUs, 1.0) / 1e3);
    std::vector<std::pair<double, QByteArray>> steps;
    for (const auto& [step, times] : program.stepUs)
        steps.emplace_back(median(times), step);
    // The map is ordered by step name; sorting pairs by their median puts the steps in order of
    // time.
    std::sort(steps.begin(), steps.end());
    // Starting from 0 measures the first step from the exec. Medians of 100000 and 250000 us print
    // gaps of 100 and 150 ms; a gap is the difference of two medians, not the median of
    // differences.
    double before = 0;
    for (const auto& [at, step] : steps) {
        say("    %-16s ends at %6.0f ms (median), %5.0f ms after the step before", step.constData(),
            at / 1e3, (at - before) / 1e3);
        before = at;
    }
}

} // namespace

void timeStarts(const test::FirebirdServer& server, int starts, const QStringList& programs) {
    test::XServer x(QSize(1920, 1080));
    if (const QString error = x.start(); !error.isEmpty())
        giveUp(error);
    const FrameBuffer screen(qEnvironmentVariableIntValue("NUMORA_TEST_FRAME_BUFFER"));
    if (!screen.usable())
        giveUp(QStringLiteral("the X server's frame buffer cannot be read"));
    // Atomic because the handler runs on a thread of the HTTP server; declared before that server
    // so that it outlives the handler's reference.
    std::atomic<int> asked = 0;
    test::LocalHttpServer updates([&asked](httplib::Server& http) {
        http.Get("/Update/NUMORA/NumoraV.inf",
                 [&asked](const httplib::Request&, httplib::Response& res) {
                     ++asked;
                     res.set_content("#version=0\r\n", "application/octet-stream");
                 });
    });

    std::vector<Program> runs(static_cast<std::size_t>(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i) {
        runs[i].label = i == 0 ? QStringLiteral("this build") : programs[i];
        prepare(runs[i], programs[i], server);
    }
    // Rounds go outside and programs inside, so a change in the machine's load falls on all
    // programs alike.
    for (int n = 0; n < starts; ++n)
        for (Program& program : runs)
            startOnce(program, screen, updates.address());
    for (const Program& program : runs)
        report(program, starts);
    say("  the update server was asked %d times in %d starts", asked.load(),
        starts * static_cast<int>(runs.size()));
}

} // namespace numora::bench
