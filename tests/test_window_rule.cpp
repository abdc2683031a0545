#include "board/OrderRefresh.h"
#include "board/TfmDidMain.h"
#include "messages/MessageBox.h"
#include "messages/TfmMsgBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/modal/ErrorReport.h"
#include "platform/modal/UnattendedSettings.h"
#include "support/NotifySocket.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <optional>

using namespace numora;
using namespace numora::test;

Q_DECLARE_METATYPE(numora::Unattended)

// Every modal window of the program goes through one rule: a stop (the end
// request) closes it as cancelled, and when nobody answers it ends as its
// kind says: a report after the box time-out as if Enter were pressed, a
// question as cancelled, a settings screen as cancelled once nobody has
// touched the program for the editor idle time; the first-start dialogs wait.
class TestWindowRule : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void settingsAreDecimalSeconds_data();
    void settingsAreDecimalSeconds();
    void everyBoxEndsUnderTheService_data();
    void everyBoxEndsUnderTheService();
    void unansweredWindow_data();
    void unansweredWindow();
    void endRequestClosesEveryKind_data();
    void endRequestClosesEveryKind();
    void inputKeepsSettingsScreenOpen();
    void innermostSettingsDialogClosesFirst();
    void watchdogWhileRefreshPaused_data();
    void watchdogWhileRefreshPaused();
};

namespace {

const char* const kBox = "NUMORA_BOX_TIMEOUT";
const char* const kIdle = "NUMORA_EDITOR_IDLE";

void setOrUnset(const char* name, const QByteArray& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// A plain dialog shown under the rule; the test closes it itself after
// closeAfterMs (as an operator's OK) when the rule did not close it before.
struct Outcome {
    int result;
    qint64 elapsedMs;
};

Outcome runUnder(Unattended kind, int closeAfterMs) {
    QDialog dialog;
    // Precise: a coarse timer may fire 5 % early, before the rule's bound.
    QTimer::singleShot(closeAfterMs, Qt::PreciseTimer, &dialog,
                       [&dialog] { dialog.done(ModalOk); });
    QElapsedTimer clock;
    clock.start();
    const int result = EndRequest::runModal(dialog, kind);
    return {result, clock.elapsed()};
}

} // namespace

void TestWindowRule::init() {
    EndRequest::reset();
    qunsetenv(kBox);
    qunsetenv(kIdle);
}

void TestWindowRule::cleanup() {
    init();
}

void TestWindowRule::settingsAreDecimalSeconds_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QByteArray>("idle");
    QTest::addColumn<int>("boxMs");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<QStringList>("reported"); // the settings named in the report
    const QByteArray unset;
    QTest::newRow("unset") << unset << unset << 0 << 300000 << QStringList();
    QTest::newRow("empty counts as unset")
        << QByteArray("") << QByteArray("") << 0 << 300000 << QStringList();
    QTest::newRow("plain") << QByteArray("60") << QByteArray("120") << 60000 << 120000
                           << QStringList();
    QTest::newRow("0: box waits, screen stays")
        << QByteArray("0") << QByteArray("0") << 0 << 0 << QStringList();
    QTest::newRow("leading 0 is decimal")
        << QByteArray("010") << QByteArray("0090") << 10000 << 90000 << QStringList();
    const QStringList both{QLatin1String(kBox), QLatin1String(kIdle)};
    QTest::newRow("unit") << QByteArray("60s") << QByteArray("5m") << 60000 << 300000 << both;
    QTest::newRow("negative") << QByteArray("-5") << QByteArray("-1") << 60000 << 300000 << both;
    QTest::newRow("fraction") << QByteArray("2.5") << QByteArray("0.5") << 60000 << 300000 << both;
    QTest::newRow("blanks") << QByteArray(" 60") << QByteArray("60 ") << 60000 << 300000 << both;
    QTest::newRow("sign") << QByteArray("+60") << QByteArray("30") << 60000 << 30000
                          << QStringList{QLatin1String(kBox)};
    QTest::newRow("hexadecimal") << QByteArray("0x10") << QByteArray("1e3") << 60000 << 300000
                                 << both;
    // As long as a timer can wait: as good as never.
    QTest::newRow("longer than a timer") << QByteArray("99999999999999999999") << QByteArray("5")
                                         << 2147483000 << 5000 << QStringList();
}

void TestWindowRule::settingsAreDecimalSeconds() {
    QFETCH(QByteArray, box);
    QFETCH(QByteArray, idle);
    QFETCH(int, boxMs);
    QFETCH(int, idleMs);
    QFETCH(QStringList, reported);
    setOrUnset(kBox, box);
    setOrUnset(kIdle, idle);
    QCOMPARE(BoxTimeoutMs(), boxMs);
    QCOMPARE(EditorIdleMs(), idleMs);
    const QStringList problems = UnusableUnattendedSettings();
    QCOMPARE(problems.size(), reported.size());
    for (int i = 0; i < reported.size(); ++i) {
        QVERIFY2(problems[i].startsWith(reported[i] + u'='), qPrintable(problems[i]));
        QVERIFY(problems[i].contains(reported[i] == QLatin1String(kBox) ? QStringLiteral("60 s")
                                                                        : QStringLiteral("300 s")));
    }
}

// Times in seconds; 0 in "closes" means the rule leaves the window open until
// the test itself answers it after 2.5 s.
// Under the service nobody may stand at the screen, and a box holds the
// refresh that pings the watchdog: every box ends, before the watchdog would
// end the board. Elsewhere an unset time-out waits for the operator.
void TestWindowRule::everyBoxEndsUnderTheService_data() {
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<bool>("service");
    QTest::addColumn<QByteArray>("watchdogUsec"); // null: none
    QTest::addColumn<bool>("ownWatchdog");        // WATCHDOG_PID names this process
    QTest::addColumn<int>("boxMs");
    const QByteArray unset;
    const QByteArray ninety("90000000");
    QTest::newRow("no service, unset: waits") << unset << false << unset << true << 0;
    QTest::newRow("no service, long") << QByteArray("600") << false << unset << true << 600000;
    QTest::newRow("before ready, unset") << unset << true << unset << true << 60000;
    QTest::newRow("before ready, empty") << QByteArray("") << true << unset << true << 60000;
    QTest::newRow("before ready, 0") << QByteArray("0") << true << unset << true << 60000;
    QTest::newRow("before ready, long") << QByteArray("600") << true << unset << true << 600000;
    QTest::newRow("watchdog, unset") << unset << true << ninety << true << 60000;
    QTest::newRow("watchdog, shorter") << QByteArray("30") << true << ninety << true << 30000;
    QTest::newRow("watchdog, at the limit") << QByteArray("70") << true << ninety << true << 70000;
    QTest::newRow("watchdog, longer") << QByteArray("85") << true << ninety << true << 70000;
    QTest::newRow("watchdog, unusable")
        << QByteArray("1m") << true << QByteArray("30000000") << true << 15000;
    QTest::newRow("watchdog, very short")
        << QByteArray("60") << true << QByteArray("2000000") << true << 1000;
    QTest::newRow("another process's watchdog")
        << QByteArray("600") << true << ninety << false << 600000;
}

void TestWindowRule::everyBoxEndsUnderTheService() {
    QFETCH(QByteArray, box);
    QFETCH(bool, service);
    QFETCH(QByteArray, watchdogUsec);
    QFETCH(bool, ownWatchdog);
    QFETCH(int, boxMs);
    setOrUnset(kBox, box);
    // Nothing listens at this name: what the board tells the manager is lost.
    setOrUnset("NOTIFY_SOCKET", service ? QByteArray("@numora-test-nobody") : QByteArray());
    setOrUnset("WATCHDOG_USEC", watchdogUsec);
    setOrUnset("WATCHDOG_PID",
               QByteArray::number(QCoreApplication::applicationPid() + (ownWatchdog ? 0 : 1)));
    const auto unset = qScopeGuard([] {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            qunsetenv(name);
    });
    QCOMPARE(BoxTimeoutMs(), boxMs);
}

void TestWindowRule::unansweredWindow_data() {
    QTest::addColumn<Unattended>("kind");
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QByteArray>("idle");
    QTest::addColumn<int>("closesAfter");
    QTest::addColumn<int>("result");
    const QByteArray unset;
    QTest::newRow("report: as if Enter were pressed")
        << Unattended::Reports << QByteArray("1") << unset << 1 << int(ModalOk);
    QTest::newRow("question: as cancelled")
        << Unattended::Asks << QByteArray("1") << unset << 1 << int(ModalCancel);
    QTest::newRow("report without a box time-out waits")
        << Unattended::Reports << unset << QByteArray("1") << 0 << int(ModalOk);
    QTest::newRow("report with a box time-out of 0 waits")
        << Unattended::Reports << QByteArray("0") << unset << 0 << int(ModalOk);
    QTest::newRow("settings screen: as cancelled when idle")
        << Unattended::Edits << unset << QByteArray("1") << 1 << int(ModalCancel);
    QTest::newRow("settings screen with an idle time of 0 stays")
        << Unattended::Edits << QByteArray("1") << QByteArray("0") << 0 << int(ModalOk);
    QTest::newRow("settings screen keeps its own time")
        << Unattended::Edits << QByteArray("1") << QByteArray("10") << 0 << int(ModalOk);
    QTest::newRow("first-start dialog waits")
        << Unattended::Waits << QByteArray("1") << QByteArray("1") << 0 << int(ModalOk);
}

void TestWindowRule::unansweredWindow() {
    QFETCH(Unattended, kind);
    QFETCH(QByteArray, box);
    QFETCH(QByteArray, idle);
    QFETCH(int, closesAfter);
    QFETCH(int, result);
    setOrUnset(kBox, box);
    setOrUnset(kIdle, idle);
    const Outcome outcome = runUnder(kind, 2500);
    QCOMPARE(outcome.result, result);
    if (closesAfter == 0) {
        QVERIFY2(outcome.elapsedMs >= 2400, qPrintable(QString::number(outcome.elapsedMs)));
    } else {
        QVERIFY2(outcome.elapsedMs >= closesAfter * 1000 - 100 && outcome.elapsedMs < 2400,
                 qPrintable(QString::number(outcome.elapsedMs)));
    }
}

// A stop signal while any window is open: it closes as cancelled at once,
// whatever waits it has been given; so do the message box and the plain
// error report.
void TestWindowRule::endRequestClosesEveryKind_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("first-start dialog") << "waits";
    QTest::newRow("report") << "reports";
    QTest::newRow("question") << "asks";
    QTest::newRow("settings screen") << "edits";
    QTest::newRow("message box") << "message box";
    QTest::newRow("plain error report") << "error report";
}

void TestWindowRule::endRequestClosesEveryKind() {
    QFETCH(QString, window);
    qputenv(kBox, "60");
    qputenv(kIdle, "60");
    QTimer::singleShot(300, qApp, [] { EndRequest::file(0); });
    QElapsedTimer clock;
    clock.start();
    std::optional<int> result;
    if (window == QLatin1String("message box")) {
        result = ShowMessageBox(QStringLiteral("DID 데이터 로딩 실패"), QString(), ButtonOk, false);
    } else if (window == QLatin1String("error report")) {
        ShowErrorReport(QStringLiteral("'abc' is not a valid integer value"));
    } else {
        const Unattended kind = window == QLatin1String("waits")     ? Unattended::Waits
                                : window == QLatin1String("reports") ? Unattended::Reports
                                : window == QLatin1String("asks")    ? Unattended::Asks
                                                                     : Unattended::Edits;
        result = runUnder(kind, 20000).result;
    }
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    if (result)
        QCOMPARE(*result, int(ModalCancel));
    QVERIFY(EndRequest::filed());
    QCOMPARE(EndRequest::exitStatus(), 0);
}

// Idle means nobody touches the program: every key press starts the time anew.
void TestWindowRule::inputKeepsSettingsScreenOpen() {
    qputenv(kIdle, "2");
    QDialog dialog;
    QTimer typing;
    int keys = 0;
    connect(&typing, &QTimer::timeout, &dialog, [&] {
        if (++keys == 6)
            typing.stop();
        QTest::keyClick(&dialog, Qt::Key_A);
    });
    typing.start(500);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(EndRequest::runModal(dialog, Unattended::Edits), int(ModalCancel));
    // The last key came after 3 s; the screen closed 2 s later.
    QVERIFY2(clock.elapsed() >= 4900 && clock.elapsed() < 7000,
             qPrintable(QString::number(clock.elapsed())));
}

// A dialog that a settings screen opened closes first; the screen beneath
// follows, and the code between the two runs in between as after a cancel.
void TestWindowRule::innermostSettingsDialogClosesFirst() {
    qputenv(kIdle, "1");
    QStringList closed;
    QDialog screen;
    QTimer::singleShot(0, &screen, [&] {
        QDialog picker(&screen);
        closed << QStringLiteral("picker %1").arg(EndRequest::runModal(picker, Unattended::Edits));
    });
    closed << QStringLiteral("screen %1").arg(EndRequest::runModal(screen, Unattended::Edits));
    QCOMPARE(closed, (QStringList{QStringLiteral("picker 2"), QStringLiteral("screen 2")}));
}

// While a settings screen holds the refresh the watchdog keeps hearing from
// the board, but only for as long as the screen may stay without input: a
// screen that stays longer is stuck, and the service is left to end the board.
void TestWindowRule::watchdogWhileRefreshPaused_data() {
    QTest::addColumn<QByteArray>("idle");
    QTest::addColumn<bool>("pingsLater"); // between 1.5 s and 2.5 s after the pause
    QTest::newRow("idle time over: silent") << QByteArray("1") << false;
    QTest::newRow("within the idle time: pings") << QByteArray("10") << true;
    QTest::newRow("screens never close: pings") << QByteArray("0") << true;
}

void TestWindowRule::watchdogWhileRefreshPaused() {
    QFETCH(QByteArray, idle);
    QFETCH(bool, pingsLater);
    qputenv(kIdle, idle);
    NotifySocket socket;
    QVERIFY(socket.isOpen());
    qputenv("NOTIFY_SOCKET", socket.name().toLatin1());
    const auto unset = qScopeGuard([] { qunsetenv("NOTIFY_SOCKET"); });

    TfmDidMain board;
    board.refresh().FPausedPingMs = 100;
    board.pauseRefresh();
    QTRY_VERIFY(socket.count(QStringLiteral("WATCHDOG=1")) > 0);
    QTest::qWait(1500);
    socket.clear();
    QTest::qWait(1000);
    QCOMPARE(socket.count(QStringLiteral("WATCHDOG=1")) > 0, pingsLater);
    board.resumeRefresh();
    board.Timer1.stop();
}

QTEST_MAIN(TestWindowRule)
#include "test_window_rule.moc"
