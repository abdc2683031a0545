#include "CounterPc.h"

#include "platform/screen/Fonts.h"
#include "support/PosData.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// The chaos soak: the counter PC of the boot test runs for a given time
// while a simulated counter moves its orders and faults strike at random
// moments. Every second the screen is read and compared with the POS
// database; at the end the figures are printed (scripts/soak.sh runs it).
//
//   NUMORA_BOOT_ROOT, NUMORA_BOOT_DEB, NUMORA_BOOT_OUT  as for the boot test
//   NUMORA_SOAK_MINUTES  how long the faults go on
//   NUMORA_SOAK_SEED     the random seed, 1 when unset (printed)
//   NUMORA_SOAK_FAULTS   only these faults, by the names of kFaultNames,
//                        separated by commas (to chase one finding)

namespace {

const QString kPc = QStringLiteral("counter");
// The order numbers that the counter hands out, in turn.
constexpr int kFirstNumber = 100;
constexpr int kNumbers = 40;
// The board refreshes once a second: a screen showing what the database
// held within this time counts as right.
constexpr qint64 kRefreshSlackMs = 2000;
// A wrong screen is looked up in the database's states of this last time.
constexpr qint64 kLateMs = 60000;
// Numbers right again: right for this long without a break (a frozen board
// keeps an old picture that may match for a moment).
constexpr qint64 kSteadyMs = 10000;
constexpr qint64 kBackGoalMs = 15000;
// Wrong readings in a row after a fault's goal before the guest is looked at.
constexpr size_t kLookAfter = 5;
// The full layout on the guest's screen: the header, whose double-click
// opens the header and footer editor, and that editor's save button.
constexpr QSize kScreen = CounterPc::kScreen;
const QRect kHeader(0, 0, 1469, 100);
const QRect kTitleSave(991, 711, 180, 61);
// The faults, drawn at random, and their names for NUMORA_SOAK_FAULTS.
enum FaultKind {
    BoardKilled,
    BoardFrozen,
    XKilled,
    PosFrozen,
    PosKilled,
    PowerCut,
    DiskFull,
    UpdateServerStalls,
    FailingUpdater,
    SettingsSaveCut
};
const QStringList kFaultNames{u"kill"_s,  u"freeze"_s, u"x"_s,      u"pos-freeze"_s, u"pos-kill"_s,
                              u"power"_s, u"disk"_s,   u"update"_s, u"updater"_s,    u"settings"_s};

void say(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

// The orders of a simulated counter in the POS database: new orders go into
// preparation, the oldest in preparation becomes ready, every few seconds;
// what the board must show follows from them.
class Counter {
public:
    Counter(FirebirdServer& pos, quint32 seed) : FPos(pos), FRandom(seed) {}

    // The business day, the board's options, and a first few orders.
    QStringList startRows() {
        QStringList rows{RegisterRow(FDate), OptionRow(1000, kPc, 0, QStringLiteral("전체 ALL"))};
        for (int i = 0; i < 6; ++i)
            rows << add(QDateTime::currentDateTime().addSecs(i - 60));
        for (int i = 0; i < 3; ++i)
            rows << makeReady(QDateTime::currentDateTime().addSecs(i - 50));
        return rows;
    }

    // One move; every move changes what the board shows. The error, empty
    // on success.
    QString move() {
        const Orders before = FOrders;
        const int preparing = static_cast<int>(
            std::count_if(FOrders.begin(), FOrders.end(), [](const Order& o) { return !o.ready; }));
        const bool ready = preparing >= 5 || (preparing > 0 && FRandom.bounded(2) == 0);
        const QDateTime now = QDateTime::currentDateTime();
        QStringList statements = ready ? makeReady(now) : add(now);
        statements << prune();
        const QString error = FPos.execSql(statements);
        if (!error.isEmpty())
            FOrders = before;
        return error;
    }

    // The time until the next move: two to five seconds.
    int pauseMs() { return 2000 + FRandom.bounded(3000); }

    // The six ready numbers, newest first, then the five in preparation.
    QStringList shown() const {
        QStringList texts;
        for (const bool ready : {true, false}) {
            std::vector<Order> list;
            for (const Order& order : FOrders)
                if (order.ready == ready)
                    list.push_back(order);
            std::sort(list.begin(), list.end(), [](const Order& a, const Order& b) {
                return a.changed != b.changed ? a.changed > b.changed : a.number > b.number;
            });
            const size_t cells = ready ? 6 : 5;
            for (size_t i = 0; i < cells; ++i)
                texts << (i < list.size() ? QString::number(list[i].number) : QString());
        }
        return texts;
    }

private:
    struct Order {
        int seq;
        int number;
        bool ready;
        QDateTime changed;
    };
    using Orders = std::vector<Order>;

    QStringList add(const QDateTime& when) {
        const Order order{++FSeq, kFirstNumber + FSeq % kNumbers, false, when};
        FOrders.push_back(order);
        return {
            OrderRow(FDate, order.seq, QString::number(order.number), QString::number(order.seq)),
            KdsRow(FDate, order.seq, QStringLiteral("주방 1"), 1, when)};
    }

    QStringList makeReady(const QDateTime& when) {
        for (Order& order : FOrders)
            if (!order.ready) {
                order.ready = true;
                order.changed = when;
                return {QStringLiteral("update ss_kds_finish set finish_flag = 2, upd_dt = "
                                       "cast('%1' as timestamp) where sal_ymd = '%2' and "
                                       "sal_seq = %3")
                            .arg(when.toString(u"yyyy-MM-dd hh:mm:ss.zzz"_s), FDate)
                            .arg(order.seq)};
            }
        return {};
    }

    // Ready orders beyond the six shown are collected.
    QStringList prune() {
        std::vector<Order> ready;
        for (const Order& order : FOrders)
            if (order.ready)
                ready.push_back(order);
        std::sort(ready.begin(), ready.end(),
                  [](const Order& a, const Order& b) { return a.changed > b.changed; });
        QStringList statements;
        for (size_t i = 6; i < ready.size(); ++i) {
            const int seq = ready[i].seq;
            for (const char* table : {"os_order", "ss_kds_finish"})
                statements << QStringLiteral("delete from %1 where sal_ymd = '%2' and sal_seq = %3")
                                  .arg(QLatin1String(table), FDate)
                                  .arg(seq);
            std::erase_if(FOrders, [seq](const Order& o) { return o.seq == seq; });
        }
        return statements;
    }

    FirebirdServer& FPos;
    QRandomGenerator FRandom;
    const QString FDate = QDate::currentDate().toString(u"yyyyMMdd"_s);
    Orders FOrders;
    int FSeq = 0;
};

struct Fault {
    QString name;
    QString detail;
    qint64 startMs = 0;
    qint64 endMs = -1; // -1: still on
    qint64 goalMs = kBackGoalMs;
    qint64 backMs = -1;    // from the end until the numbers were right again; -1: never
    bool cutShort = false; // the next fault came before the numbers were back
    bool looked = false;   // the guest's state noted after a missed goal
    bool reboots = false;  // the goal counts from the boot that follows
};

struct Sample {
    qint64 atMs;
    bool right;
    // Wrong, but what the database held this long ago; -1: something else.
    qint64 lateMs;
    QString seen; // what a wrong reading read
};

// An ini file's lines: sections, key=value, blank. The keys as
// "section/key"; false when a line is none of these.
bool ParseIni(const QByteArray& bytes, QSet<QString>& keys) {
    if (bytes.contains('\0'))
        return false;
    QString section;
    const QStringList lines = QString::fromLatin1(bytes).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']'))
            section = line;
        else if (line.contains(u'=') && !section.isEmpty())
            keys << section + u'/' + line.section(u'=', 0, 0).trimmed();
        else
            return false;
    }
    // A whole file ends with its line's end.
    return bytes.isEmpty() || bytes.endsWith('\n');
}

class Soak {
public:
    // kinds: the faults that may strike (FaultKind, also their index in kFaultNames).
    Soak(CounterPc& pc, quint32 seed, int minutes, QList<int> kinds)
        : FPc(pc), FCounter(pc.pos(), seed + 1), FRandom(seed), FMinutes(minutes),
          FKinds(std::move(kinds)) {}

    // The POS database with the counter's first orders, the site, the disk.
    QString prepare();
    int run();

private:
    qint64 now() const { return FClock.elapsed(); }
    QString at(qint64 ms) const {
        return QStringLiteral("%1:%2")
            .arg(ms / 60000)
            .arg(static_cast<int>(ms / 1000 % 60), 2, 10, QLatin1Char('0'));
    }
    // Reads the screen and notes whether it shows what the database held.
    void sample();
    bool matches(const QStringList& seen, qint64 atMs) const;
    // How long ago the database held what a wrong screen shows (at most
    // 60 s); -1 when it never did.
    qint64 lateBy(const QStringList& seen, qint64 atMs) const;
    // The numbers that the board showed in the last 60 s: a reading tells
    // only these apart (every other caption reads as a close one, or none).
    QStringList recentNumbers(qint64 atMs) const;
    void move();
    void inject();
    int drawKind();
    void lookAtMissed();
    // Readings that the share leaves out: in a fault or until its goal, or
    // in a look at a missed one and the goal after it.
    bool inFault(qint64 atMs) const;
    bool inLook(qint64 atMs) const;
    void later(qint64 delayMs, std::function<void()> step) {
        FSteps.emplace(now() + delayMs, std::move(step));
    }
    void runDueSteps();
    void endFault() { FFaults.back().endMs = now(); }
    void powerCut() {
        FPc.qmp().execute(QStringLiteral("system_reset"));
        FConsoleLost = true;
    }
    // The POS server, just taken away, comes back after some seconds; the
    // counter moves no order meanwhile, and the fault ends with its return.
    void posBackAfter(int seconds, std::function<void()> back) {
        FPosDown = true;
        later(seconds * 1000, [this, back = std::move(back)] {
            back();
            FPosDown = false;
            endFault();
        });
    }
    bool consoleUp();
    // When the board's unit was first started in the guest's boot, on the
    // boot's own clock; -1 when the journal does not say.
    qint64 unitStartMs();
    void setBootGoal(Fault& fault);
    void restoreAll();
    void measure();
    QString report();
    QString checkFiles();

    CounterPc& FPc;
    Counter FCounter;
    QRandomGenerator FRandom;
    int FMinutes;
    QList<int> FKinds;
    QList<int> FBag; // the kinds not yet drawn in this round
    QElapsedTimer FClock;
    // What the board must show, from the moment of each change on.
    std::vector<std::pair<qint64, QStringList>> FExpected;
    std::vector<Sample> FSamples;
    std::vector<Fault> FFaults;
    std::multimap<qint64, std::function<void()>> FSteps;
    qint64 FNextMove = 0;
    qint64 FNextFault = 0;
    bool FPosDown = false;
    bool FConsoleLost = false;
    qint64 FBootMs = 0;
    qint64 FFirstUnitStartMs = -1;
    qint64 FWatchdogMs = 90000;
    qint64 FSoakStart = 0;
    int FOffer = 0;
    int FWrongPictures = 0;
    std::map<QString, QSet<QString>> FIniKeys;
    QString FStartedBefore;
    // The looks at missed faults: gdb stops the board while it reads its
    // threads.
    std::vector<std::pair<qint64, qint64>> FLooks;
};

QString Soak::prepare() {
    QString failure = FPc.startServers(FCounter.startRows());
    if (failure.isEmpty())
        failure = FPc.prepareSite(60); // the package's time for failure boxes
    if (failure.isEmpty())
        failure = FPc.makeDisk(FPc.root(), FPc.outPath(u"disk.img"_s), u"8G"_s);
    return failure;
}

QStringList Soak::recentNumbers(qint64 atMs) const {
    QStringList numbers;
    for (size_t i = FExpected.size(); i-- > 0;) {
        for (const QString& number : FExpected[i].second)
            if (!number.isEmpty() && !numbers.contains(number))
                numbers << number;
        if (FExpected[i].first < atMs - kLateMs)
            break;
    }
    return numbers;
}

qint64 Soak::lateBy(const QStringList& seen, qint64 atMs) const {
    for (size_t i = FExpected.size() - 1; i-- > 0;) {
        const qint64 until = FExpected[i + 1].first;
        if (until < atMs - kLateMs)
            break;
        if (FExpected[i].second == seen)
            return atMs - until;
    }
    return -1;
}

bool Soak::matches(const QStringList& seen, qint64 atMs) const {
    // The expected boards that were current at some moment of the slack.
    for (size_t i = FExpected.size(); i-- > 0;) {
        const qint64 until = i + 1 < FExpected.size() ? FExpected[i + 1].first : atMs;
        if (until < atMs - kRefreshSlackMs)
            break;
        if (FExpected[i].second == seen)
            return true;
    }
    return false;
}

void Soak::sample() {
    FPc.serial().drain();
    const qint64 taken = now();
    const QImage shot = FPc.picture(QStringLiteral("screen.png"));
    const QStringList seen = CounterPc::read(shot, recentNumbers(taken));
    const bool right = !seen.isEmpty() && matches(seen, taken);
    FSamples.push_back(
        {taken, right, right ? 0 : lateBy(seen, taken), right ? QString() : seen.join(u',')});
    // A picture of the first wrong second outside a fault, for the report.
    const bool quiet = FFaults.empty() || (FFaults.back().endMs >= 0 &&
                                           taken > FFaults.back().endMs + FFaults.back().goalMs);
    if (!right && quiet && FSoakStart > 0 && FWrongPictures < 40 && FSamples.size() > 1 &&
        FSamples[FSamples.size() - 2].right) {
        ++FWrongPictures;
        shot.save(FPc.outPath(QStringLiteral("wrong-%1.png").arg(taken / 1000)));
        say(QStringLiteral("soak: %1 the screen shows %2, the database %3")
                .arg(at(taken), seen.join(u','), FExpected.back().second.join(u',')));
    }
}

void Soak::move() {
    if (FPosDown || now() < FNextMove)
        return;
    FNextMove = now() + FCounter.pauseMs();
    const QString error = FCounter.move();
    if (!error.isEmpty()) {
        say(QStringLiteral("soak: %1 the counter could not move: %2").arg(at(now()), error));
        return;
    }
    FExpected.emplace_back(now(), FCounter.shown());
}

void Soak::runDueSteps() {
    while (!FSteps.empty() && FSteps.begin()->first <= now()) {
        auto step = std::move(FSteps.begin()->second);
        FSteps.erase(FSteps.begin());
        step();
    }
}

// After a power cut the console answers again once the guest is up: that
// is asked only when the screen shows the numbers again, or after 400 s.
bool Soak::consoleUp() {
    if (!FConsoleLost)
        return true;
    const Fault& power = FFaults.back();
    const bool back = !FSamples.empty() && FSamples.back().right;
    if (!back && now() - power.endMs < 400000)
        return false;
    FConsoleLost = !FPc.serial().waitForShell(back ? 120000 : 30000);
    if (!FConsoleLost)
        setBootGoal(FFaults.back());
    return !FConsoleLost;
}

qint64 Soak::unitStartMs() {
    bool ok = false;
    const double seconds =
        FPc.guest(u"journalctl -b -u numora -o short-monotonic --no-pager | "
                  "sed -n 's/^\\[ *\\([0-9.]*\\)\\].*Starting numora.service.*/\\1/p' | "
                  "head -n 1"_s)
            .toDouble(&ok);
    return ok ? static_cast<qint64>(seconds * 1000) : -1;
}

// A boot's time varies with the machine's own part of it (a file system
// recovered after the cut, a host that is busy), which the board cannot
// shorten: the goal is the first boot's time, plus how much later than in
// the first boot the machine started the board's unit.
void Soak::setBootGoal(Fault& fault) {
    if (!fault.reboots)
        return;
    fault.reboots = false;
    const qint64 startMs = unitStartMs();
    if (startMs < 0 || FFirstUnitStartMs < 0)
        return;
    const qint64 laterMs = std::max<qint64>(0, startMs - FFirstUnitStartMs);
    fault.goalMs = FBootMs + kBackGoalMs + laterMs;
    fault.detail += QStringLiteral("%1the board's unit started %2 s into the boot, %3 s later "
                                   "than in the first")
                        .arg(fault.detail.isEmpty() ? QString() : u"; "_s)
                        .arg(startMs / 1000.0, 0, 'f', 1)
                        .arg(laterMs / 1000.0, 0, 'f', 1);
}

// Drawn from a bag that holds every kind once, refilled when empty: an hour
// meets each kind at least twice, in an order that the seed sets.
int Soak::drawKind() {
    if (FBag.isEmpty())
        FBag = FKinds;
    return FBag.takeAt(FRandom.bounded(static_cast<int>(FBag.size())));
}

// One fault at a time: the next strikes one to three minutes after the last
// began, and not before the last one's goal has passed.
void Soak::inject() {
    if (!FSteps.empty() || now() < FNextFault)
        return;
    if (!FFaults.empty() &&
        (FFaults.back().endMs < 0 || now() < FFaults.back().endMs + FFaults.back().goalMs))
        return;
    if (!consoleUp())
        return;
    Fault fault;
    fault.startMs = now();
    FNextFault = fault.startMs + 60000 + FRandom.bounded(120000);
    const auto shell = [this](const QString& command) {
        const SerialConsole::Result result = FPc.serial().run(command, 30000);
        if (!result.finished || result.status != 0)
            say(QStringLiteral("soak: %1 the guest's \"%2\" failed: %3")
                    .arg(at(now()), command, result.output.trimmed()));
    };
    // A main process of 0 would signal the console's own process group.
    const auto sendSignal = [&shell](const QString& signal, const QString& unit) {
        shell(QStringLiteral("p=$(systemctl show -p MainPID --value %1); [ \"$p\" -gt 0 ] && "
                             "kill -%2 \"$p\"")
                  .arg(unit, signal));
    };
    switch (drawKind()) {
    case BoardKilled:
        fault.name = u"board killed"_s;
        sendSignal(u"KILL"_s, u"numora"_s);
        fault.endMs = now();
        break;
    case BoardFrozen:
        fault.name = u"board frozen"_s;
        sendSignal(u"STOP"_s, u"numora"_s);
        fault.endMs = now();
        fault.goalMs = FWatchdogMs + kBackGoalMs;
        break;
    case XKilled:
        fault.name = u"X server killed"_s;
        sendSignal(u"KILL"_s, u"numora-x"_s);
        fault.endMs = now();
        break;
    case PosFrozen: {
        const int seconds = 10 + FRandom.bounded(51);
        fault.name = u"POS server frozen"_s;
        fault.detail = QStringLiteral("%1 s").arg(seconds);
        FPc.pos().pause();
        posBackAfter(seconds, [this] { FPc.pos().resume(); });
        break;
    }
    case PosKilled: {
        const int seconds = 5 + FRandom.bounded(26);
        fault.name = u"POS server killed"_s;
        fault.detail = QStringLiteral("started again after %1 s").arg(seconds);
        FPc.pos().kill();
        posBackAfter(seconds, [this] {
            if (const QString error = FPc.pos().start(); !error.isEmpty())
                say(u"soak: the POS server does not start again: "_s + error);
        });
        break;
    }
    case PowerCut: {
        fault.name = u"power cut"_s;
        fault.goalMs = FBootMs + kBackGoalMs;
        fault.reboots = true;
        if (FRandom.bounded(2) == 0) {
            powerCut();
            fault.endMs = now();
            break;
        }
        // In the middle of the board's start, while it reads its ini files.
        const int delayMs = 500 + FRandom.bounded(4500);
        fault.detail = QStringLiteral("%1 ms into a board start").arg(delayMs);
        shell(u"systemctl restart --no-block numora"_s);
        later(delayMs, [this] {
            powerCut();
            endFault();
        });
        break;
    }
    case SettingsSaveCut: {
        // The header and footer editor saved with its texts as they are:
        // the board writes them and the fonts to Option.Ini, key by key,
        // while the power goes. The picture before the click shows whether
        // the editor was open.
        const int delayMs = FRandom.bounded(1500);
        fault.name = u"power cut in a settings save"_s;
        fault.detail = QStringLiteral("%1 ms after the click on save").arg(delayMs);
        fault.goalMs = FBootMs + kBackGoalMs;
        fault.reboots = true;
        FPc.qmp().click(kHeader.center(), kScreen, 2);
        later(4000, [this, delayMs] {
            FPc.picture(QStringLiteral("settings-save-%1.png").arg(now() / 1000));
            FPc.qmp().click(kTitleSave.center(), kScreen, 1);
            QThread::msleep(delayMs);
            powerCut();
            endFault();
        });
        break;
    }
    case DiskFull:
        fault.name = u"disk full"_s;
        // The file system of the program folder, to its last block that
        // root may take (the account's and root's reserve), for a minute:
        // most at once, the rest written (ext4 keeps a few megabytes back
        // from any allocation).
        shell(u"f=$(stat -f -c '%f' /opt/numora); s=$(stat -f -c '%S' /opt/numora); "
              "fallocate -l $(( (f - 16384) * s )) /var/tmp/soak-fill; "
              "dd if=/dev/zero of=/var/tmp/soak-fill2 bs=64k 2>/dev/null; "
              "[ \"$(stat -f -c '%a' /opt/numora)\" -eq 0 ]"_s);
        later(60000, [this, shell] {
            shell(u"rm -f /var/tmp/soak-fill /var/tmp/soak-fill2"_s);
            endFault();
        });
        break;
    case UpdateServerStalls: {
        const bool silent = FRandom.bounded(2) == 0;
        const int seconds = 30 + FRandom.bounded(61);
        fault.name = silent ? u"update server silent"_s : u"update server trickling"_s;
        fault.detail = QStringLiteral("%1 s, the board started again in it").arg(seconds);
        FPc.setUpdateServer(silent ? CounterPc::UpdateServer::Silent
                                   : CounterPc::UpdateServer::Trickles);
        shell(u"systemctl restart --no-block numora"_s);
        later(seconds * 1000, [this] {
            FPc.setUpdateServer(CounterPc::UpdateServer::Answers);
            endFault();
        });
        break;
    }
    case FailingUpdater: {
        fault.name = u"failing updater offered"_s;
        fault.detail = u"for 60 s, the board started again in it"_s;
        QByteArray cabinet;
        QString error = FPc.updaterCabinet(kFailingUpdater, -1, cabinet);
        if (error.isEmpty())
            error = FPc.publish(FPc.version()[1] + ++FOffer, cabinet);
        if (!error.isEmpty())
            say(u"soak: cannot publish the failing updater: "_s + error);
        shell(u"systemctl restart --no-block numora"_s);
        later(60000, [this] {
            QByteArray none;
            QString failure = FPc.updaterCabinet(kFailingUpdater, -1, none);
            if (failure.isEmpty())
                failure = FPc.publish(FPc.version()[1], none);
            if (!failure.isEmpty())
                say(u"soak: cannot withdraw the offer: "_s + failure);
            endFault();
        });
        break;
    }
    }
    say(QStringLiteral("soak: %1 %2 %3").arg(at(fault.startMs), fault.name, fault.detail));
    FFaults.push_back(fault);
}

void Soak::restoreAll() {
    if (FPc.pos().running())
        FPc.pos().resume();
    else
        FPc.pos().start();
    FPc.setUpdateServer(CounterPc::UpdateServer::Answers);
    // The steps that end a fault, at once.
    while (!FSteps.empty()) {
        auto step = std::move(FSteps.begin()->second);
        FSteps.erase(FSteps.begin());
        step();
    }
}

int Soak::run() {
    FClock.start();
    QString failure = FPc.startMachine();
    if (!failure.isEmpty()) {
        say(u"soak: the machine does not start: "_s + failure);
        return 1;
    }
    FExpected.emplace_back(0, FCounter.shown());
    // The boot: until the board shows the numbers.
    while (now() < 600000) {
        sample();
        if (FSamples.back().right)
            break;
        QThread::msleep(1000);
    }
    if (!FSamples.back().right) {
        say(u"soak: the board shows no numbers 600 s after the machine's start"_s);
        return 1;
    }
    FBootMs = now();
    say(QStringLiteral("soak: the board shows the numbers %1 s after the machine's start")
            .arg(FBootMs / 1000));
    if (!FPc.serial().waitForShell(120000)) {
        say(u"soak: no shell on the serial console"_s);
        return 1;
    }
    const qint64 watchdog = FPc.guest(u"sed -n 's/^WatchdogSec=//p' "
                                      "/lib/systemd/system/numora.service"_s)
                                .toLongLong();
    if (watchdog > 0)
        FWatchdogMs = watchdog * 1000;
    for (const QString& file : {u"Config.Ini"_s, u"Option.Ini"_s}) {
        const QByteArray text =
            QByteArray::fromBase64(FPc.guest(u"base64 -w0 /opt/numora/"_s + file).toLatin1());
        ParseIni(text, FIniKeys[file]);
    }
    FFirstUnitStartMs = unitStartMs();
    say(QStringLiteral("soak: the board's unit started %1 s into the first boot")
            .arg(FFirstUnitStartMs / 1000.0, 0, 'f', 1));
    FStartedBefore = FPc.guest(u"journalctl -b -u numora -o cat | grep -c '^Started '"_s);

    FSoakStart = now();
    const qint64 end = FSoakStart + FMinutes * 60000LL;
    FNextFault = now() + 60000 + FRandom.bounded(120000);
    say(QStringLiteral("soak: faults for %1 minutes from %2").arg(FMinutes).arg(at(FSoakStart)));
    while (now() < end) {
        const qint64 tick = now();
        sample();
        move();
        runDueSteps();
        // No fault in the last three minutes: the last one is measured.
        if (end - now() > 180000)
            inject();
        lookAtMissed();
        const qint64 spent = now() - tick;
        if (spent < 1000)
            QThread::msleep(static_cast<unsigned long>(1000 - spent));
    }
    restoreAll();
    measure();
    const QString text = report();
    say(text);
    WriteFile(FPc.outPath(u"soak-report.txt"_s), text.toUtf8());
    return 0;
}

// A fault whose goal has passed with the screen still wrong: where the
// board's threads wait (their kernel stacks, and their own where the image
// has gdb), the processes, the disk, and the guest's journal of the last
// minutes, for the report's reader.
void Soak::lookAtMissed() {
    if (FFaults.empty() || FConsoleLost || FSamples.empty() || FSamples.back().right)
        return;
    Fault& fault = FFaults.back();
    if (fault.looked || fault.endMs < 0 || now() < fault.endMs + fault.goalMs)
        return;
    // One late reading is no board that is not back, and the look holds the
    // board for as long as gdb takes.
    if (FSamples.size() < kLookAfter ||
        std::any_of(FSamples.end() - kLookAfter, FSamples.end(), [&](const Sample& sample) {
            return sample.right || sample.atMs < fault.endMs + fault.goalMs;
        }))
        return;
    fault.looked = true;
    const qint64 lookStart = now();
    const QString text = FPc.guest(
        u"p=$(systemctl show -p MainPID --value numora); echo \"board: $p\"; "
        "[ \"$p\" -gt 0 ] && for t in /proc/$p/task/*; do "
        "echo \"$(cat $t/comm) state $(cut -d' ' -f3 $t/stat) wchan $(cat $t/wchan) "
        "syscall $(cut -d' ' -f1 $t/syscall)\"; sed 's/^/    /' $t/stack; done; "
        "[ \"$p\" -gt 0 ] && command -v gdb >/dev/null && timeout 60 gdb -p $p -batch -nx "
        "-ex 'thread apply all bt 30' 2>&1 | grep -v '^\\[New LWP'; "
        "ps -eo pid,user,stat,wchan:24,etime,comm; "
        "df /opt/numora; journalctl -b -o short-monotonic --no-pager --since -5min | tail -n 150"_s,
        180000);
    FLooks.emplace_back(lookStart, now());
    const QString file = QStringLiteral("missed-%1.txt").arg(now() / 1000);
    WriteFile(FPc.outPath(file), text.toUtf8());
    say(QStringLiteral("soak: %1 %2 not back at its goal; the guest's state in %3")
            .arg(at(now()), fault.name, file));
}

bool Soak::inFault(qint64 atMs) const {
    return std::any_of(FFaults.begin(), FFaults.end(), [&](const Fault& f) {
        return atMs >= f.startMs && atMs <= f.endMs + f.goalMs;
    });
}

bool Soak::inLook(qint64 atMs) const {
    return std::any_of(FLooks.begin(), FLooks.end(), [&](const auto& look) {
        return atMs >= look.first && atMs <= look.second + kBackGoalMs;
    });
}

// Back: the first reading after the fault's end from which the screen stays
// right for kSteadyMs (or until the next fault or the end).
void Soak::measure() {
    for (size_t i = 0; i < FFaults.size(); ++i) {
        Fault& fault = FFaults[i];
        const qint64 limit = i + 1 < FFaults.size() ? FFaults[i + 1].startMs : now();
        for (size_t s = 0; s < FSamples.size() && FSamples[s].atMs < limit; ++s) {
            if (FSamples[s].atMs < fault.endMs || !FSamples[s].right)
                continue;
            const qint64 until = std::min(FSamples[s].atMs + kSteadyMs, limit);
            size_t t = s;
            while (t < FSamples.size() && FSamples[t].atMs < until && FSamples[t].right)
                ++t;
            if (t == FSamples.size() || FSamples[t].atMs >= until) {
                fault.backMs = FSamples[s].atMs - fault.endMs;
                break;
            }
            s = t;
        }
        fault.cutShort = fault.backMs < 0 && limit - fault.endMs < fault.goalMs;
    }
}

QString Soak::report() {
    QStringList lines;
    lines << QStringLiteral("== soak: %1 minutes of faults, the board first shown %2 s after the "
                            "machine's start, WatchdogSec %3 s")
                 .arg(FMinutes)
                 .arg(FBootMs / 1000)
                 .arg(FWatchdogMs / 1000);
    qint64 counted = 0;
    qint64 right = 0;
    qint64 inLooks = 0;
    // Every wrong reading that counts, for the report's reader.
    QStringList wrong;
    std::vector<qint64> late;
    for (const Sample& sample : FSamples) {
        if (sample.atMs < FSoakStart)
            continue;
        if (inFault(sample.atMs))
            continue;
        if (inLook(sample.atMs)) {
            ++inLooks;
            continue;
        }
        ++counted;
        right += sample.right;
        if (sample.right)
            continue;
        wrong << QStringLiteral("%1 %2 late %3 ms")
                     .arg(at(sample.atMs), sample.seen)
                     .arg(sample.lateMs);
        if (sample.lateMs >= 0)
            late.push_back(sample.lateMs);
    }
    WriteFile(FPc.outPath(u"wrong-readings.txt"_s), wrong.join(u'\n').toUtf8());
    lines << QStringLiteral("screen right outside the faults and their goals: %1 of %2 "
                            "readings, %3 % (goal: at least 99 %)")
                 .arg(right)
                 .arg(counted)
                 .arg(counted ? 100.0 * right / counted : 0.0, 0, 'f', 2);
    lines << QStringLiteral("readings: %1 in %2 s; left out for the soak's own looks at a board "
                            "not back (gdb holds it while it reads its threads) and %3 s after "
                            "them: %4")
                 .arg(FSamples.size())
                 .arg(now() / 1000)
                 .arg(kBackGoalMs / 1000)
                 .arg(inLooks);
    std::sort(late.begin(), late.end());
    lines << QStringLiteral("of the wrong readings outside the faults, %1 showed an earlier "
                            "state of the database (changed %2 to %3 s before; %4 s allowed), "
                            "%5 something else")
                 .arg(late.size())
                 .arg(late.empty() ? 0.0 : late.front() / 1000.0, 0, 'f', 1)
                 .arg(late.empty() ? 0.0 : late.back() / 1000.0, 0, 'f', 1)
                 .arg(kRefreshSlackMs / 1000)
                 .arg(counted - right - static_cast<qint64>(late.size()));
    int met = 0;
    for (const Fault& fault : FFaults) {
        const bool ok = fault.backMs >= 0 && fault.backMs <= fault.goalMs;
        met += ok;
        const QString back =
            fault.backMs >= 0
                ? QStringLiteral("back after %1 s").arg(fault.backMs / 1000.0, 0, 'f', 1)
            : fault.cutShort ? u"not back before the next fault"_s
                             : u"NOT back"_s;
        lines << QStringLiteral("fault at %1, %2%3: %4 (goal %5 s) %6")
                     .arg(at(fault.startMs), fault.name,
                          fault.detail.isEmpty() ? QString() : u" ("_s + fault.detail + u')', back)
                     .arg(fault.goalMs / 1000)
                     .arg(ok               ? u"met"_s
                          : fault.cutShort ? u"-"_s
                                           : u"MISSED"_s);
    }
    lines << QStringLiteral("faults: %1, back within their goal: %2").arg(FFaults.size()).arg(met);
    lines << checkFiles();
    return lines.join(u'\n');
}

QString Soak::checkFiles() {
    if (!consoleUp() && !FPc.serial().waitForShell(400000))
        return u"no shell at the end: the files and the journal are not checked"_s;
    QStringList lines;
    for (auto& [file, keys] : FIniKeys) {
        QSet<QString> now;
        const QByteArray text =
            QByteArray::fromBase64(FPc.guest(u"base64 -w0 /opt/numora/"_s + file).toLatin1());
        const bool parsed = ParseIni(text, now);
        // A settings save may add the keys of the texts and fonts it writes.
        const QSet<QString> lost = keys - now;
        const qsizetype added = (now - keys).size();
        lines << QStringLiteral("%1: %2").arg(
            file, !parsed           ? u"TORN (a line that is no section or key)"_s
                  : !lost.isEmpty() ? u"KEYS LOST: "_s + QStringList(lost.values()).join(u' ')
                                    : QStringLiteral("whole, the %1 keys of the start%2")
                                          .arg(keys.size())
                                          .arg(added > 0 ? QStringLiteral(" and %1 added by a "
                                                                          "settings save")
                                                               .arg(added)
                                                         : QString()));
    }
    const QStringList logs =
        FPc.guest(u"ls /opt/numora/NUMORA_Errlog/* /opt/numora/UpdateErrLog/* 2>/dev/null; true"_s)
            .split(u'\n', Qt::SkipEmptyParts);
    int whole = 0;
    for (const QString& log : logs) {
        QSet<QString> keys;
        if (ParseIni(QByteArray::fromBase64(FPc.guest(u"base64 -w0 "_s + log).toLatin1()), keys))
            ++whole;
        else
            lines << u"log TORN: "_s + log;
    }
    lines << QStringLiteral("logs: %1 of %2 whole").arg(whole).arg(logs.size());
    lines << QStringLiteral("journal: NRestarts %1 in this boot; starts of numora: %2 in this "
                            "boot (%3 before the faults), %4 over all %5 boots")
                 .arg(FPc.guest(u"systemctl show -p NRestarts --value numora"_s),
                      FPc.guest(u"journalctl -b -u numora -o cat | grep -c '^Started '"_s),
                      FStartedBefore,
                      FPc.guest(u"journalctl -u numora -o cat | grep -c '^Started '"_s),
                      FPc.guest(u"journalctl --list-boots | grep -cE '^ *-?[0-9]+ '"_s));
    lines << u"watchdog time-outs: "_s +
                 FPc.guest(u"journalctl -u numora -o cat | grep -c 'Watchdog timeout'"_s);
    WriteFile(FPc.outPath(u"journal.txt"_s),
              FPc.serial()
                  .run(u"journalctl --no-pager -o short-monotonic -u numora -u numora-x"_s, 120000)
                  .output.toUtf8());
    return lines.join(u'\n');
}

} // namespace

int main(int argc, char* argv[]) {
    // This process reads the board off the pictures, with the board's fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFontSubstitutes();
    const QString root = qEnvironmentVariable("NUMORA_BOOT_ROOT");
    const QString deb = qEnvironmentVariable("NUMORA_BOOT_DEB");
    const QString out = qEnvironmentVariable("NUMORA_BOOT_OUT");
    const int minutes = qEnvironmentVariableIntValue("NUMORA_SOAK_MINUTES");
    if (root.isEmpty() || deb.isEmpty() || out.isEmpty() || minutes <= 0) {
        say(u"run by scripts/soak.sh: NUMORA_BOOT_ROOT, NUMORA_BOOT_DEB, NUMORA_BOOT_OUT, "
            "NUMORA_SOAK_MINUTES"_s);
        return 2;
    }
    // A fixed seed unless one is given: runs of one build meet the same faults.
    bool given = false;
    const quint32 seed = qEnvironmentVariable("NUMORA_SOAK_SEED").toUInt(&given);
    const quint32 used = given ? seed : 1;
    say(QStringLiteral("soak: seed %1 (NUMORA_SOAK_SEED=%1 repeats the faults)").arg(used));

    QList<int> kinds;
    const QString chosen = qEnvironmentVariable("NUMORA_SOAK_FAULTS");
    for (const QString& name : chosen.split(u',', Qt::SkipEmptyParts)) {
        const int kind = static_cast<int>(kFaultNames.indexOf(name.trimmed()));
        if (kind < 0) {
            say(u"soak: NUMORA_SOAK_FAULTS: no fault is called "_s + name + u"; the faults: "_s +
                kFaultNames.join(u", "_s));
            return 2;
        }
        kinds << kind;
    }
    if (kinds.isEmpty())
        for (int kind = 0; kind < kFaultNames.size(); ++kind)
            kinds << kind;

    CounterPc pc(root, deb, out);
    Soak soak(pc, used, minutes, kinds);
    if (const QString failure = soak.prepare(); !failure.isEmpty()) {
        say(u"soak: "_s + failure);
        return 1;
    }
    return soak.run();
}
