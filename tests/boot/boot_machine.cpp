#include "CounterPc.h"
#include "SoundBursts.h"

#include "platform/screen/Fonts.h"
#include "support/PosData.h"
#include "support/XSession.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTransform>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// A counter PC booted under QEMU from a Debian 12 system with the built
// package installed by apt (scripts/boot-test.sh makes it): systemd as PID 1,
// logind, the X server on a virtual graphics card, a sound card recorded to
// a wav file, the POS database on a private Firebird server of this machine
// (10.0.2.2 from the guest), an update server of this machine. Each test
// function is one step, run in order; pictures of the screen are kept in the
// output folder, and a step that fails skips the steps after it.
//
//   NUMORA_BOOT_ROOT  the guest's root folder with the package installed
//   NUMORA_BOOT_DEB   the package that was installed
//   NUMORA_BOOT_OUT   the folder for the disk images, pictures and logs
class BootMachine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bootFinishes();
    void boardShowsNumbersAndCalls();
    void supportPicture();
    void screenAsleep();
    void boardComesBack_data();
    void boardComesBack();
    void serviceStop();
    void handOver();
    void updaterStartsTheBoard();
    void updaterFails();
    void updaterHangs();
    void turnedScreen();
    void operatorEnd();
    void newerPackage();

private:
    QString prepareNewerVersions();
    // Restarts the board for a hand-over of what is published; the step's
    // clock runs from here.
    void restartForHandOver();
    // The service's main process runs the program whose SHA-256 is sha.
    bool runs(const QByteArray& sha, qint64 notPid, int timeoutMs);

    QString outPath(const QString& name) const { return FOut.filePath(name); }
    // A picture of the screen, kept as NN-name.png for the running step.
    QImage picture(const QString& name);
    QString guest(const QString& command, int timeoutMs = 60000) {
        return FPc->guest(command, timeoutMs);
    }
    QString unitState(const QString& unit, const QStringList& properties) {
        return FPc->unitState(unit, properties);
    }
    qint64 mainPid(const QString& unit) { return FPc->mainPid(unit); }
    // The board on the screen with the expected numbers; the last picture is
    // kept under name.
    bool boardShows(const QStringList& expected, const QString& name, int timeoutMs,
                    const QTransform& turn = {}, const ScaledBoard& board = {{0, 0}, 1.0});
    // The board's unit active with a main process other than notPid, and
    // the expected numbers on the screen.
    void waitForBoard(qint64 notPid, const QString& name, int timeoutMs);
    // The state that the board's end for good leaves: the X server gone,
    // a login prompt on tty1.
    void waitForLoginPrompt(const QString& name);
    // Double-clicks the logo at a pixel of the framebuffer until the exit
    // question shows (a tap may be lost on an emulated machine).
    bool askExitQuestion(const QPoint& logo, const QRect& panel, const QTransform& turn = {});
    QString journal();

    QDir FOut;
    std::unique_ptr<CounterPc> FPc;
    // The updater that installs the next version.
    QByteArray FCabinet;

    QString FToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QStringList FExpected;
    QByteArray FUpdateSha;
    QByteArray FPackageSha;
    QString FNewerDeb;

    int FStep = 0;
    QString FStepName;
    bool FBroken = false;
    QElapsedTimer FStepClock;
};

namespace {

constexpr QSize kScreen = CounterPc::kScreen;
const QStringList kCandidates{u"117"_s, u"118"_s, u"121"_s, u"122"_s,
                              u"130"_s, u"131"_s, u"127"_s, u"113"_s};
// The board's logo, which asks the exit question, and the box's panel, in
// layout coordinates of the full layout.
const QRect kLogo(1470, 930, 450, 150);
const QRect kExitPanel(660, 380, 600, 320);

// Further stand-in updaters (CounterPc.h has how each starts). One that
// installs waits until the board has ended, takes a moment as a real one
// would, and replaces the program with NUMORA.new from its cabinet.
const QByteArray kUpdaterInstall =
    "i=0\n"
    "while [ $i -lt 100 ]; do\n"
    "  running=\n"
    "  for exe in /proc/[0-9]*/exe; do\n"
    "    [ \"$(readlink \"$exe\")\" = \"$PWD/NUMORA\" ] && running=1\n"
    "  done\n"
    "  [ -z \"$running\" ] && break\n"
    "  sleep 0.2\n"
    "  i=$((i + 1))\n"
    "done\n"
    "sleep 3\n"
    "mv -f NUMORA.new NUMORA && chmod 755 NUMORA && echo installed >>updater.log\n";
// Replaces the program and ends.
const QByteArray kInstallingUpdater = kUpdaterStart + kUpdaterInstall;
// Replaces the program and starts it again itself, as its argument suggests.
const QByteArray kRestartingUpdater = kUpdaterStart + kUpdaterInstall +
                                      "./NUMORA &\n"
                                      "echo \"started the board\" >>updater.log\n";
// Never ends.
const QByteArray kHangingUpdater = kUpdaterStart + "exec sleep infinity\n";

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A box over the board: its panel light, the veiled board dark.
bool panelShown(const QImage& shot, const QRect& panel) {
    return ShareOf(shot, panel.adjusted(8, 8, -8, -8), Qt::white, 20) > 0.5 &&
           ShareOf(shot, QRect(panel.left() - 12, panel.top() + 8, 4, panel.height() - 16),
                   Qt::white, 60) == 0.0;
}

} // namespace

void BootMachine::initTestCase() {
    FOut.setPath(qEnvironmentVariable("NUMORA_BOOT_OUT"));
    const QString root = qEnvironmentVariable("NUMORA_BOOT_ROOT");
    const QString deb = qEnvironmentVariable("NUMORA_BOOT_DEB");
    if (root.isEmpty() || deb.isEmpty() || !FOut.exists())
        QSKIP("run by scripts/boot-test.sh: NUMORA_BOOT_ROOT, NUMORA_BOOT_DEB, NUMORA_BOOT_OUT");
    QElapsedTimer clock;
    clock.start();

    FPc = std::make_unique<CounterPc>(root, deb, FOut.path());
    // The orders of step 2: three ready, two in preparation.
    QString failure = FPc->startServers(SampleBoardRows(
        FToday, QStringLiteral("counter"), QDateTime(QDate::currentDate(), QTime(12, 0))));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    FExpected = SampleBoardShown();
    failure = prepareNewerVersions();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Failure boxes close after 10 s: the faults' steps end sooner.
    failure = FPc->prepareSite(10);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = FPc->makeDisk(root, outPath(QStringLiteral("disk.img")), QStringLiteral("8G"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    qInfo("boot-test: disk images made in %.0f s", clock.elapsed() / 1000.0);
    failure = FPc->startMachine({outPath(QStringLiteral("newer.img"))});
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Two newer versions of the installed program: b+1 in the updater's cabinet
// on the update server, b+2 in a package on a second disk.
QString BootMachine::prepareNewerVersions() {
    const QString unpacked = outPath(QStringLiteral("newer-package"));
    QDir(unpacked).removeRecursively();
    if (QString failure =
            RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-R"), FPc->deb(), unpacked});
        !failure.isEmpty())
        return failure;
    const int* installed = FPc->version();
    const auto versionText = [installed](int minor) {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(installed[0])
            .arg(minor)
            .arg(installed[2])
            .arg(installed[3]);
    };
    const QString control = unpacked + QStringLiteral("/DEBIAN/control");
    QString controlText = QString::fromUtf8(ReadFile(control));
    const QString versionLine = QStringLiteral("\nVersion: %1\n").arg(versionText(installed[1]));
    if (!controlText.contains(versionLine))
        return QStringLiteral("no version a.b.c.d in ") + control;
    const QString program = unpacked + QStringLiteral("/opt/numora/NUMORA");

    // The updater's cabinet: the updater and the program one version on.
    // It waits until the board has ended, and takes a moment, as a real one
    // that installs files would.
    if (QString failure =
            FPc->updaterCabinet(kInstallingUpdater, installed[1] + 1, FCabinet, &FUpdateSha);
        !failure.isEmpty())
        return failure;
    if (QString failure = FPc->publish(installed[1], FCabinet); !failure.isEmpty())
        return failure;

    // The package ten versions on, above every updater's: the same files,
    // the program's note and the package's version raised.
    if (QString failure =
            SetVersionNote(program, installed[0], installed[1] + 10, installed[2], installed[3]);
        !failure.isEmpty())
        return failure;
    FPackageSha = sha256(ReadFile(program));
    controlText.replace(versionLine,
                        QStringLiteral("\nVersion: %1\n").arg(versionText(installed[1] + 10)));
    const QString sums = unpacked + QStringLiteral("/DEBIAN/md5sums");
    QString sumsText = QString::fromUtf8(ReadFile(sums));
    const QByteArray md5 =
        QCryptographicHash::hash(ReadFile(program), QCryptographicHash::Md5).toHex();
    sumsText.replace(QRegularExpression(QStringLiteral("^[0-9a-f]{32}(  opt/numora/NUMORA)$"),
                                        QRegularExpression::MultilineOption),
                     QString::fromLatin1(md5) + QStringLiteral("\\1"));
    if (!WriteFile(control, controlText.toUtf8()) || !WriteFile(sums, sumsText.toUtf8()))
        return QStringLiteral("cannot rewrite the package's control files");
    const QString diskFolder = outPath(QStringLiteral("newer-disk"));
    QDir(diskFolder).removeRecursively();
    QDir().mkpath(diskFolder);
    FNewerDeb = QStringLiteral("numora_%1_amd64.deb").arg(versionText(installed[1] + 10));
    if (QString failure = RunTool(QStringLiteral("dpkg-deb"),
                                  {QStringLiteral("--root-owner-group"), QStringLiteral("-b"),
                                   unpacked, diskFolder + u'/' + FNewerDeb});
        !failure.isEmpty())
        return failure;
    QDir(unpacked).removeRecursively();
    return FPc->makeDisk(diskFolder, outPath(QStringLiteral("newer.img")), QStringLiteral("64M"));
}

void BootMachine::restartForHandOver() {
    QVERIFY(FPc->serial().run(QStringLiteral("systemctl restart --no-block numora")).status == 0);
}

bool BootMachine::runs(const QByteArray& sha, qint64 notPid, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray running;
    while (!deadline.hasExpired()) {
        const qint64 pid = mainPid(QStringLiteral("numora"));
        if (pid > 0 && pid != notPid)
            running = guest(QStringLiteral("sha256sum </proc/%1/exe").arg(pid))
                          .section(u' ', 0, 0)
                          .toLatin1();
        if (running == sha)
            return true;
        QTest::qWait(2000);
    }
    return false;
}

void BootMachine::cleanupTestCase() {
    if (FPc)
        FPc->stopMachine();
}

void BootMachine::init() {
    // After a failed step the next one starts from the board on screen, or
    // is skipped when it does not come back.
    if (FBroken) {
        FBroken = false;
        FPc->serial().run(
            QStringLiteral("sed -i '/^NUMORA_ROTATE=/d;/^NUMORA_SCREEN_HOURS=/d' "
                           "/etc/numora/numora.env; systemctl restart --no-block numora"));
        if (!boardShows(FExpected, QStringLiteral("recovered"), 180000)) {
            FBroken = true;
            QSKIP("the board did not come back after the step that failed");
        }
    }
    // The rows of a step share its number.
    if (FStepName != QLatin1String(QTest::currentTestFunction())) {
        FStepName = QString::fromLatin1(QTest::currentTestFunction());
        ++FStep;
    }
    FStepClock.start();
}

void BootMachine::cleanup() {
    const char* tag = QTest::currentDataTag();
    qInfo("boot-test: step %02d %s%s%s took %.0f s", FStep, QTest::currentTestFunction(),
          tag ? " / " : "", tag ? tag : "", FStepClock.elapsed() / 1000.0);
    if (!QTest::currentTestFailed())
        return;
    FBroken = true;
    picture(QStringLiteral("failed"));
    qInfo("boot-test: the journal of the board's units:\n%s", qPrintable(journal()));
}

QImage BootMachine::picture(const QString& name) {
    QString file = QStringLiteral("%1-%2.png").arg(FStep, 2, 10, QLatin1Char('0')).arg(name);
    file.replace(u' ', u'-');
    return FPc->picture(file);
}

QString BootMachine::journal() {
    return FPc->serial()
        .run(QStringLiteral("journalctl -b --no-pager -o short-monotonic -u numora -u numora-x "
                            "-u numora-pointer | tail -n 60; echo \"-- the account's processes "
                            "(the X server, the sound server, the board):\"; "
                            "journalctl -b --no-pager -o short-monotonic _UID=$(id -u numora) "
                            "| tail -n 40"),
             30000)
        .output;
}

bool BootMachine::boardShows(const QStringList& expected, const QString& name, int timeoutMs,
                             const QTransform& turn, const ScaledBoard& board) {
    const QDeadlineTimer deadline(timeoutMs);
    QStringList seen;
    do {
        seen = CounterPc::read(picture(name), kCandidates, turn, board);
        if (seen == expected)
            return true;
        QTest::qWait(1000);
    } while (!deadline.hasExpired());
    qInfo("boot-test: the screen shows %s, not %s", qPrintable(seen.join(u',')),
          qPrintable(expected.join(u',')));
    return false;
}

void BootMachine::waitForBoard(qint64 notPid, const QString& name, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qint64 pid = 0;
    while (!deadline.hasExpired()) {
        pid = mainPid(QStringLiteral("numora"));
        if (pid > 0 && pid != notPid &&
            guest(QStringLiteral("systemctl is-active numora")) == u"active"_s)
            break;
        QTest::qWait(2000);
    }
    QVERIFY2(
        pid > 0 && pid != notPid,
        qPrintable(QStringLiteral("the board's service has no new main process (%1)").arg(pid)));
    QVERIFY2(boardShows(FExpected, name,
                        static_cast<int>(qMax<qint64>(deadline.remainingTime(), 60000))),
             "the board does not show the POS database's numbers");
}

void BootMachine::waitForLoginPrompt(const QString& name) {
    const QDeadlineTimer deadline(60000);
    QString state;
    while (!deadline.hasExpired()) {
        state = guest(QStringLiteral(
            "echo x:$(systemctl is-active numora-x) getty:$(systemctl is-active getty@tty1) "
            "vt:$(cat /sys/class/tty/tty0/active) xorg:$(pgrep -c -x Xorg) "
            "prompt:$(grep -c login: /dev/vcs1)"));
        if (state == u"x:inactive getty:active vt:tty1 xorg:0 prompt:1"_s)
            break;
        QTest::qWait(2000);
    }
    const QImage shot = picture(name);
    QVERIFY2(
        state == u"x:inactive getty:active vt:tty1 xorg:0 prompt:1"_s,
        qPrintable(QStringLiteral("not the login prompt on tty1 without an X server: ") + state));
    // Text on the screen, not a black screen.
    QVERIFY(!shot.isNull());
    QVERIFY(ShareOf(shot, QRect(0, 0, 960, 540), Qt::black, 30) < 0.999);
}

bool BootMachine::askExitQuestion(const QPoint& logo, const QRect& panel, const QTransform& turn) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!FPc->qmp().click(logo, kScreen, 2))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            const QImage shot = picture(QStringLiteral("exit-question"));
            if (panelShown(turn.isIdentity() ? shot : shot.transformed(turn), panel))
                return true;
        }
        qInfo("boot-test: the double-click on the logo asked nothing; once more");
    }
    return false;
}

// 1. The boot finishes, and the board's unit is active with its watchdog armed.
void BootMachine::bootFinishes() {
    QVERIFY2(FPc->serial().waitForShell(400000), "no shell on the serial console after 400 s");
    qInfo("boot-test: shell on the serial console after %.0f s", FStepClock.elapsed() / 1000.0);
    const SerialConsole::Result running =
        FPc->serial().run(QStringLiteral("timeout 300 systemctl is-system-running --wait"), 320000);
    picture(QStringLiteral("boot"));
    QVERIFY2(running.finished && running.output.trimmed() == u"running"_s,
             qPrintable(QStringLiteral("is-system-running: ") + running.output +
                        guest(QStringLiteral(
                            "systemctl --failed --no-legend; systemctl list-jobs --no-legend"))));
    qInfo("boot-test: the boot finished after %.0f s", FStepClock.elapsed() / 1000.0);
    QCOMPARE(
        unitState(QStringLiteral("numora"), {u"ActiveState"_s, u"SubState"_s, u"WatchdogUSec"_s}),
        QStringLiteral("ActiveState=active\nSubState=running\nWatchdogUSec=1min 30s"));
    // Armed: the board's pings arrive and move its time stamp on.
    const QString before =
        guest(QStringLiteral("systemctl show -p WatchdogTimestampMonotonic --value numora"));
    QTest::qWait(3000);
    const QString after =
        guest(QStringLiteral("systemctl show -p WatchdogTimestampMonotonic --value numora"));
    QVERIFY2(
        before.toLongLong() > 0 && after.toLongLong() > before.toLongLong(),
        qPrintable(QStringLiteral("the watchdog's time stamp: %1, then %2").arg(before, after)));
    // The board's own output is the service's, not a login session's.
    const qint64 board = mainPid(QStringLiteral("numora"));
    QCOMPARE(guest(QStringLiteral("cat /proc/%1/cgroup").arg(board)),
             QStringLiteral("0::/system.slice/numora.service"));
    // The X server's logs where the README says they are: its output by its
    // name (its process is the login session's), its own log file in the
    // account's home.
    QCOMPARE(guest(QStringLiteral("journalctl -b -t numora-x -o cat | grep -c 'X.Org X Server' "
                                  "| sed 's/^[1-9][0-9]*$/some/'")),
             QStringLiteral("some"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("grep -q 'X.Org X Server' "
                                    "/var/lib/numora/.local/share/xorg/Xorg.0.log"))
                .status == 0);
}

// 2. The board shows the POS database's numbers, and the call sound of a
// newly ready order reaches the sound card: two bursts.
void BootMachine::boardShowsNumbersAndCalls() {
    QVERIFY2(boardShows(FExpected, QStringLiteral("board"), 120000),
             "the board does not show the POS database's numbers");
    const QString wav = outPath(QStringLiteral("sound.wav"));
    const qint64 offset = RecordedBytes(wav);
    const QDateTime later(QDate::currentDate(), QTime(12, 1));
    const QString sqlError =
        FPc->pos().execSql({OrderRow(FToday, 4, u"122"_s, u"4"_s),
                            KdsRow(FToday, 4, QStringLiteral("주방 2"), 2, later)});
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
    FExpected = QStringList{u"122"_s, u"121"_s, u"118"_s, u"117"_s, u""_s, u""_s,
                            u"131"_s, u"130"_s, u""_s,    u""_s,    u""_s};
    QVERIFY2(boardShows(FExpected, QStringLiteral("order-ready"), 60000),
             "the newly ready order is not first on the board");
    // Two chimes of a second each, and then quiet.
    QList<Burst> bursts;
    const QDeadlineTimer deadline(40000);
    while (!deadline.hasExpired()) {
        QTest::qWait(2000);
        bursts = SoundBursts(wav, offset);
        if (bursts.size() >= 2 &&
            RecordedBytes(wav) > offset + 44100 * 4 * (bursts.last().startMs + 4000) / 1000)
            break;
    }
    QStringList found;
    for (const Burst& burst : bursts)
        found << QStringLiteral("%1 ms at %2 ms").arg(burst.lengthMs).arg(burst.startMs);
    qInfo("boot-test: sound after the order became ready: %s",
          qPrintable(found.join(QStringLiteral(", "))));
    QVERIFY2(bursts.size() == 2, "the sound card did not get two bursts of the call sound");
    for (const Burst& burst : bursts)
        QVERIFY2(burst.lengthMs > 500 && burst.lengthMs < 2500, "a burst is not one chime long");
}

// The support's picture of the screen, taken over the console as an
// administrator would over SSH, is what the graphics card shows.
void BootMachine::supportPicture() {
    QVERIFY2(boardShows(FExpected, QStringLiteral("board"), 60000),
             "the board does not show the POS database's numbers");
    QElapsedTimer took;
    took.start();
    const SerialConsole::Result taken = FPc->serial().run(
        QStringLiteral("numora-screenshot /root/screen.png && base64 -w 76 /root/screen.png"),
        120000);
    QVERIFY2(taken.finished && taken.status == 0, qPrintable(taken.output.left(2000)));
    const QImage shot = QImage::fromData(QByteArray::fromBase64(taken.output.toLatin1()), "PNG")
                            .convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!shot.isNull(), "numora-screenshot wrote no picture");
    shot.save(
        outPath(QStringLiteral("%1-numora-screenshot.png").arg(FStep, 2, 10, QLatin1Char('0'))));
    const QImage dump = picture(QStringLiteral("screendump")).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), dump.size());
    qint64 differing = 0;
    for (int y = 0; y < dump.height(); ++y)
        for (int x = 0; x < dump.width(); ++x)
            differing += (shot.pixel(x, y) & 0xffffff) != (dump.pixel(x, y) & 0xffffff);
    qInfo("boot-test: numora-screenshot took %.1f s with the transfer; %lld pixels differ from "
          "the screendump",
          took.elapsed() / 1000.0, differing);
    QCOMPARE(ReadBoard(shot, {{0, 0}, 1.0}, true, kCandidates), FExpected);
    // Only the pointer, drawn by the server into its frame buffer but left out
    // of an image it is asked for, may differ.
    QVERIFY2(differing <= 64 * 64, "the picture is not what the screen shows");
}

// NUMORA_SCREEN_HOURS: outside the hours the board turns the screen off
// through DPMS and refreshes on; a newly ready order and a key light it.
void BootMachine::screenAsleep() {
    const QString xset =
        QStringLiteral("DISPLAY=:0 XAUTHORITY=/run/numora/Xauthority xset q | grep 'Monitor is'");
    const QTime now = QTime::fromString(guest(QStringLiteral("date +%H:%M")), u"hh:mm"_s);
    QVERIFY(now.isValid());
    const QString hours = now.addSecs(2 * 3600).toString(u"hh:mm"_s) + u'-' +
                          now.addSecs(3 * 3600).toString(u"hh:mm"_s);
    const QString metrics = QStringLiteral("/var/lib/prometheus/node-exporter/numora.prom");
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("printf 'NUMORA_SCREEN_HOURS=%1\\nNUMORA_METRICS_FILE=%2\\n' "
                                    ">> /etc/numora/numora.env && "
                                    "systemctl restart --no-block numora")
                         .arg(hours, metrics))
                .status == 0);
    const auto monitorIs = [&](const QString& state, int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        QString seen;
        while (!deadline.hasExpired()) {
            seen = FPc->serial().run(xset, 20000).output.trimmed();
            if (seen == QStringLiteral("Monitor is ") + state)
                return true;
            QTest::qWait(1000);
        }
        qInfo("boot-test: xset q says \"%s\", not Monitor is %s", qPrintable(seen),
              qPrintable(state));
        return false;
    };
    QVERIFY2(monitorIs(u"Off"_s, 120000), "outside the hours the screen is not turned off");
    QVERIFY(mainPid(QStringLiteral("numora")) != board);
    picture(QStringLiteral("screen-off"));
    QTRY_COMPARE_WITH_TIMEOUT(guest(QStringLiteral("grep '^numora_screen_on ' ") + metrics),
                              u"numora_screen_on 0"_s, 10000);
    // The refresh goes on in the dark: only an order that becomes ready after
    // the first refresh is announced.
    QTRY_VERIFY_WITH_TIMEOUT(
        !guest(QStringLiteral("grep '^numora_refresh_last_success_timestamp_seconds ' ") + metrics)
             .endsWith(u" 0"_s),
        60000);

    // A newly ready order lights it, and the board, which refreshed in the
    // dark, shows it first.
    const QString sqlError =
        FPc->pos().execSql({OrderRow(FToday, 5, u"127"_s, u"5"_s),
                            KdsRow(FToday, 5, QStringLiteral("주방 2"), 2,
                                   QDateTime(QDate::currentDate(), QTime(12, 2)))});
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));
    FExpected = QStringList{u"127"_s, u"122"_s, u"121"_s, u"118"_s, u"117"_s, u""_s,
                            u"131"_s, u"130"_s, u""_s,    u""_s,    u""_s};
    QVERIFY2(monitorIs(u"On"_s, 30000), "a newly ready order does not light the screen");
    QVERIFY2(boardShows(FExpected, QStringLiteral("woken-by-order"), 30000),
             "the newly ready order is not first on the board");

    // Started again outside the hours the board turns it off at once; a key lights it.
    QVERIFY(FPc->serial().run(QStringLiteral("systemctl restart --no-block numora")).status == 0);
    QVERIFY2(monitorIs(u"Off"_s, 120000), "the board started again leaves the screen on");
    QVERIFY(FPc->qmp().sendKeys({u"shift"_s}));
    QVERIFY2(monitorIs(u"On"_s, 30000), "a key does not light the screen");
    QTRY_COMPARE_WITH_TIMEOUT(guest(QStringLiteral("grep '^numora_screen_on ' ") + metrics),
                              u"numora_screen_on 1"_s, 10000);

    // Back to a screen always on for the steps that follow.
    const qint64 lit = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("sed -i '/^NUMORA_SCREEN_HOURS=/d' /etc/numora/numora.env && "
                                    "systemctl restart --no-block numora"))
                .status == 0);
    waitForBoard(lit, QStringLiteral("always-on"), 120000);
}

// 3. Faults, each followed by the board back with its numbers, and no key
// pressed.
void BootMachine::boardComesBack_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("board killed") << QStringLiteral("kill");
    QTest::newRow("board frozen") << QStringLiteral("freeze");
    QTest::newRow("X server killed") << QStringLiteral("x");
    QTest::newRow("POS server stopped") << QStringLiteral("pos");
    QTest::newRow("power cut") << QStringLiteral("power");
}

void BootMachine::boardComesBack() {
    QFETCH(QString, fault);
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(board > 0);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (fault == u"kill"_s) {
        QVERIFY(FPc->serial().run(QStringLiteral("kill -KILL %1").arg(board)).status == 0);
    } else if (fault == u"freeze"_s) {
        QVERIFY(FPc->serial().run(QStringLiteral("kill -STOP %1").arg(board)).status == 0);
    } else if (fault == u"x"_s) {
        const qint64 x = mainPid(QStringLiteral("numora-x"));
        QVERIFY(x > 0);
        QVERIFY(FPc->serial().run(QStringLiteral("kill -KILL %1").arg(x)).status == 0);
        QTRY_VERIFY_WITH_TIMEOUT(mainPid(QStringLiteral("numora-x")) != x, 60000);
    } else if (fault == u"pos"_s) {
        FPc->pos().stop();
        // The board says so, ends and tries again while the server is away.
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && mainPid(QStringLiteral("numora")) == board)
            QTest::qWait(2000);
        QVERIFY2(mainPid(QStringLiteral("numora")) != board,
                 "the board did not notice the POS server's end");
        QTest::qWait(10000);
        const QImage away = picture(QStringLiteral("pos-server-away"));
        QVERIFY2(ReadBoard(away, {{0, 0}, 1.0}, true, kCandidates) != FExpected,
                 "the board still shows its numbers without the POS server");
        const QString error = FPc->pos().start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else if (fault == u"power"_s) {
        const QString sums =
            QStringLiteral("sha256sum /opt/numora/Config.Ini /opt/numora/Option.Ini");
        const QString before = guest(sums);
        QVERIFY(!before.isEmpty());
        // The power goes while the board starts and reads its ini files.
        QVERIFY(FPc->serial().run(QStringLiteral("systemctl restart --no-block numora")).status ==
                0);
        QTest::qWait(1500);
        QVERIFY(
            !FPc->qmp().execute(QStringLiteral("system_reset")).contains(QStringLiteral("error")));
        QVERIFY2(FPc->serial().waitForShell(400000), "no shell after the power cut");
        const SerialConsole::Result running = FPc->serial().run(
            QStringLiteral("timeout 300 systemctl is-system-running --wait"), 320000);
        QCOMPARE(running.output.trimmed(), QStringLiteral("running"));
        QCOMPARE(guest(sums), before);
        const QString config = guest(QStringLiteral("cat /opt/numora/Config.Ini"));
        QVERIFY2(
            config.contains(QStringLiteral("SERVER_IP_NAME=10.0.2.2/%1").arg(FPc->pos().port())),
            qPrintable(config));
    }
    waitForBoard(board, tag, 240000);
    if (fault == u"freeze"_s)
        QVERIFY(FPc->serial()
                    .run(QStringLiteral("journalctl -b -u numora | grep -q 'Watchdog timeout'"))
                    .status == 0);
    // The X server's end takes its session's settings with it; the board's
    // end must still run its clean-up.
    if (fault == u"x"_s)
        QVERIFY2(FPc->serial()
                         .run(QStringLiteral("journalctl -b -u numora | grep -E "
                                             "'Failed to (load environment|run .stop-post)'"))
                         .status == 1,
                 "the board's end after the X server's did not run its clean-up");
}

// 4. systemctl stop: the board ends with status 0, the X server goes, and
// tty1 gives a login prompt. Started again, the board comes back.
void BootMachine::serviceStop() {
    const qint64 board = mainPid(QStringLiteral("numora"));
    const SerialConsole::Result stop =
        FPc->serial().run(QStringLiteral("systemctl stop numora"), 120000);
    QVERIFY2(stop.finished && stop.status == 0, qPrintable(stop.output));
    QCOMPARE(unitState(QStringLiteral("numora"), {u"ExecMainCode"_s, u"ExecMainStatus"_s}),
             QStringLiteral("ExecMainCode=1\nExecMainStatus=0"));
    waitForLoginPrompt(QStringLiteral("stopped"));
    QVERIFY(FPc->serial().run(QStringLiteral("systemctl start --no-block numora")).status == 0);
    waitForBoard(board, QStringLiteral("started-again"), 180000);
}

// NUMORA_ROTATE=left turns the screen before the board reads its size: the
// board is drawn upright on a screen mounted upright (1080 by 1920), and
// the taps of an absolute pointer land where they are seen.
void BootMachine::turnedScreen() {
    QVERIFY(FPc->serial()
                .run(QStringLiteral("echo NUMORA_ROTATE=left >>/etc/numora/numora.env && "
                                    "systemctl restart --no-block numora"))
                .status == 0);
    // The picture of the screen as the framebuffer holds it, turned back
    // upright; the full layout at 1080/1920, centred.
    QTransform upright;
    upright.rotate(90);
    const double factor = 1080.0 / 1920.0;
    const ScaledBoard board{QPoint(0, qRound((1920 - 1080 * factor) / 2)), factor};
    const bool shown = boardShows(FExpected, QStringLiteral("turned"), 180000, upright, board);
    const SerialConsole::Result reset =
        FPc->serial().run(QStringLiteral("sed -i '/^NUMORA_ROTATE=/d' /etc/numora/numora.env"));
    QVERIFY(reset.status == 0);
    QVERIFY2(shown, "the board is not shown upright on the turned screen");
    QCOMPARE(guest(QStringLiteral("DISPLAY=:0 XAUTHORITY=/run/numora/Xauthority xrandr --query | "
                                  "grep -o 'current [0-9]* x [0-9]*'")),
             QStringLiteral("current 1080 x 1920"));
    qInfo("boot-test: pointers of the turned screen:\n%s",
          qPrintable(FPc->serial()
                         .run(QStringLiteral("export DISPLAY=:0 XAUTHORITY=/run/numora/Xauthority; "
                                             "for d in $(xinput list --id-only); do "
                                             "xinput list-props $d 2>/dev/null | grep -E "
                                             "'Device Enabled|Transformation'; done; "
                                             "journalctl -b -u numora | grep numora-session"))
                         .output));
    // A double-click where the logo is seen asks the exit question: the
    // tablet's taps follow the turn. Upright (x, y) is (y, 1079 - x) in the
    // framebuffer.
    const QPoint logo = board.at(kLogo.center());
    QVERIFY2(askExitQuestion(QPoint(logo.y(), 1079 - logo.x()), board.inside(kExitPanel), upright),
             "a double-click on the logo of the turned screen does not ask the exit question");
    // Escape cancels the question: the board goes on.
    QVERIFY(FPc->qmp().sendKeys({QStringLiteral("esc")}));
    const qint64 board0 = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial().run(QStringLiteral("systemctl restart --no-block numora")).status == 0);
    waitForBoard(board0, QStringLiteral("upright-again"), 180000);
}

// 5. The operator's end: the logo, the exit question, Enter. The board ends
// for good, and with it the X server: tty1 gives a login prompt, from which
// `systemctl start numora` brings the board back. The pointer, hidden while
// it does not move, shows when it moves.
void BootMachine::operatorEnd() {
    // An empty ready cell is black: the pointer shows there when it moves.
    const QRect empty = ReadyCell(true, 6).rect.adjusted(200, 80, -200, -80);
    QVERIFY(FPc->qmp().movePointer(empty.center(), kScreen));
    // A busy guest draws the pointer late; it hides again after 3 s still.
    QTRY_VERIFY2_WITH_TIMEOUT(
        ShareOf(picture(QStringLiteral("pointer-moved")), empty, Qt::black, 30) < 1.0,
        "the pointer does not show when it moves", 2500);
    QTRY_VERIFY2_WITH_TIMEOUT(
        ShareOf(picture(QStringLiteral("pointer-still")), empty, Qt::black, 30) == 1.0,
        "the pointer does not hide while it stays still", 15000);

    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY2(askExitQuestion(kLogo.center(), kExitPanel),
             "a double-click on the logo does not ask the exit question");
    QVERIFY(FPc->qmp().sendKeys({QStringLiteral("ret")}));
    waitForLoginPrompt(QStringLiteral("ended"));
    QCOMPARE(unitState(QStringLiteral("numora"),
                       {u"ExecMainCode"_s, u"ExecMainStatus"_s, u"ActiveState"_s}),
             QStringLiteral("ExecMainCode=1\nExecMainStatus=0\nActiveState=inactive"));
    QVERIFY(FPc->serial().run(QStringLiteral("systemctl start --no-block numora")).status == 0);
    waitForBoard(board, QStringLiteral("started-again"), 180000);
}

// 6. The hand-over: the update server offers a newer version and the
// updater; the board starts it and ends, the updater installs the newer
// program and ends, and the newer version shows the numbers.
void BootMachine::handOver() {
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial().run(QStringLiteral("rm -f /opt/numora/updater.log")).status == 0);
    const QString failure = FPc->publish(FPc->version()[1] + 1, FCabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    restartForHandOver();
    QVERIFY2(runs(FUpdateSha, board, 240000),
             "the board does not run the version that the updater installed");
    QCOMPARE(guest(QStringLiteral("cat /opt/numora/updater.log")),
             QStringLiteral("started with NUMORA\ninstalled"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("journalctl -b -u numora | grep -q 'the updater has ended'"))
                .status == 0);
    waitForBoard(board, QStringLiteral("new-version"), 120000);
}

// An updater that replaces the program and starts it again itself: the
// board it starts ends at once (a service manager runs the board), the
// service's own start runs the new version, and the numbers show.
void BootMachine::updaterStartsTheBoard() {
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial().run(QStringLiteral("rm -f /opt/numora/updater.log")).status == 0);
    QByteArray cabinet;
    QByteArray sha;
    QString failure = FPc->updaterCabinet(kRestartingUpdater, FPc->version()[1] + 2, cabinet, &sha);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = FPc->publish(FPc->version()[1] + 2, cabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    restartForHandOver();
    QVERIFY2(runs(sha, board, 240000),
             "the service does not run the version that the updater installed");
    waitForBoard(board, QStringLiteral("started-by-the-service"), 120000);
    QCOMPARE(guest(QStringLiteral("cat /opt/numora/updater.log")),
             QStringLiteral("started with NUMORA\ninstalled\nstarted the board"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("journalctl -b -u numora | grep -q 'this copy ends'"))
                .status == 0);
    QCOMPARE(guest(QStringLiteral("pgrep -c -u numora -x NUMORA")), QStringLiteral("1"));
    QCOMPARE(unitState(QStringLiteral("numora"), {u"ActiveState"_s, u"SubState"_s}),
             QStringLiteral("ActiveState=active\nSubState=running"));
}

// An updater that ends with a failure and changes nothing: started once;
// the service's next start finds the same version and offer, shows the
// numbers and says so, and the metrics count the failed hand-over.
void BootMachine::updaterFails() {
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial().run(QStringLiteral("rm -f /opt/numora/updater.log")).status == 0);
    QByteArray cabinet;
    QString failure = FPc->updaterCabinet(kFailingUpdater, -1, cabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = FPc->publish(FPc->version()[1] + 3, cabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    restartForHandOver();
    waitForBoard(board, QStringLiteral("old-version"), 300000);
    QCOMPARE(guest(QStringLiteral("cat /opt/numora/updater.log")),
             QStringLiteral("started with NUMORA"));
    QVERIFY(
        FPc->serial()
            .run(QStringLiteral("journalctl -b -u numora | grep -q 'hands this offer over again'"))
            .status == 0);
    QCOMPARE(guest(QStringLiteral("grep '^numora_update_failed_handovers' "
                                  "/var/lib/prometheus/node-exporter/numora.prom")),
             QStringLiteral("numora_update_failed_handovers 1"));
}

// An updater that hangs for ever: the service waits 120 s for it, then
// starts the board again, which shows the numbers; no second updater starts.
void BootMachine::updaterHangs() {
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial().run(QStringLiteral("rm -f /opt/numora/updater.log")).status == 0);
    QByteArray cabinet;
    QString failure = FPc->updaterCabinet(kHangingUpdater, -1, cabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = FPc->publish(FPc->version()[1] + 4, cabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    restartForHandOver();
    waitForBoard(board, QStringLiteral("updater-hangs"), 300000);
    QCOMPARE(guest(QStringLiteral("cat /opt/numora/updater.log")),
             QStringLiteral("started with NUMORA"));
    QCOMPARE(guest(QStringLiteral("pgrep -c -u numora -f 'sleep infinity'")), QStringLiteral("1"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("journalctl -b -u numora | grep -q 'still runs after 120 s'"))
                .status == 0);
    // The steps after this one are offered nothing.
    FPc->serial().run(QStringLiteral("kill $(pgrep -u numora -f 'sleep infinity')"));
    failure = FPc->publish(0, FCabinet);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// 7. apt-get install of a newer package completes within 2 minutes and the
// new version runs; apt-get purge removes the account.
void BootMachine::newerPackage() {
    const qint64 board = mainPid(QStringLiteral("numora"));
    QVERIFY(FPc->serial()
                .run(QStringLiteral("mkdir -p /mnt/newer && mount -o ro /dev/vdb /mnt/newer"))
                .status == 0);
    QElapsedTimer clock;
    clock.start();
    const SerialConsole::Result install =
        FPc->serial().run(QStringLiteral("apt-get install -y -q /mnt/newer/") + FNewerDeb, 180000);
    const double seconds = clock.elapsed() / 1000.0;
    qInfo("boot-test: apt-get install of the newer package took %.0f s", seconds);
    QVERIFY2(install.finished && install.status == 0, qPrintable(install.output));
    QVERIFY2(seconds < 120, "apt-get install took longer than 2 minutes");
    const qint64 pid = mainPid(QStringLiteral("numora"));
    QVERIFY(pid != board);
    QCOMPARE(
        guest(QStringLiteral("sha256sum </proc/%1/exe").arg(pid)).section(u' ', 0, 0).toLatin1(),
        FPackageSha);
    waitForBoard(board, QStringLiteral("package-upgraded"), 120000);

    const SerialConsole::Result purge =
        FPc->serial().run(QStringLiteral("apt-get purge -y -q numora"), 180000);
    QVERIFY2(purge.finished && purge.status == 0, qPrintable(purge.output));
    QCOMPARE(FPc->serial().run(QStringLiteral("getent passwd numora")).status, 2);
    waitForLoginPrompt(QStringLiteral("purged"));
}

int main(int argc, char* argv[]) {
    // This process reads the board off the pictures, with the board's fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every wait of a step has its own bound; a step as a whole may take
    // longer than Qt Test's default of 5 minutes (the boot, a power cut).
    qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    QGuiApplication app(argc, argv);
    InstallFontSubstitutes();
    BootMachine test;
    return QTest::qExec(&test, argc, argv);
}

#include "boot_machine.moc"
