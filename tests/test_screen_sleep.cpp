#include "board/CallSound.h"
#include "board/ScreenSleep.h"
#include "data/Health.h"
#include "platform/screen/ScreenHours.h"
#include "platform/screen/ScreenPower.h"
#include "support/FakePlayer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace numora;
using namespace numora::test;

namespace {

// Stands in for the X server's DPMS: the test sees every switch and can make
// it fail or light the screen as the server does at input.
class FakePower : public ScreenPower {
public:
    bool setOn(bool wanted) override {
        switches << wanted;
        if (fail)
            return false;
        on = wanted;
        return true;
    }
    std::optional<bool> isOn() override { return on; }

    bool on = true;
    bool fail = false;
    QList<bool> switches;
};

QDateTime at(const QString& time) {
    return QDateTime(QDate(2026, 12, 17), QTime::fromString(time, QStringLiteral("hh:mm")));
}

double screenOnMetric(const QString& file) {
    QFile metrics(file);
    if (!metrics.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : metrics.readAll().split('\n'))
        if (line.startsWith("numora_screen_on "))
            return line.mid(17).toDouble();
    return -1;
}

} // namespace

// The shop's hours as the installation setting gives them, and the screen
// that follows them, input and newly ready orders, on an injected clock.
class TestScreenSleep : public QObject {
    Q_OBJECT

private slots:
    void hours_data();
    void hours();
    void followsTheHours();
    void wakesForInputAndOrders();
    void wokenByTheServer();
    void startsAgainOnADarkScreen();
    void switchThatFailsIsTriedAgainAndSaidOnce();
    void unusableSettingLeavesTheScreenOn();
};

void TestScreenSleep::hours_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("inside");
    QTest::addColumn<QStringList>("outside");
    const QStringList none;
    QTest::newRow("day") << "06:30-23:00" << true << QStringList{u"06:30"_s, u"12:00"_s, u"22:59"_s}
                         << QStringList{u"06:29"_s, u"23:00"_s, u"00:00"_s, u"03:00"_s};
    QTest::newRow("over midnight")
        << "22:00-06:00" << true << QStringList{u"22:00"_s, u"23:59"_s, u"00:00"_s, u"05:59"_s}
        << QStringList{u"06:00"_s, u"12:00"_s, u"21:59"_s};
    QTest::newRow("blanks, one-digit hour")
        << " 6:30 - 23:00 " << true << QStringList{u"06:30"_s} << QStringList{u"06:29"_s};
    QTest::newRow("until midnight")
        << "18:00-24:00" << true << QStringList{u"23:59"_s} << QStringList{u"00:00"_s, u"17:59"_s};
    QTest::newRow("from midnight")
        << "00:00-07:00" << true << QStringList{u"00:00"_s} << QStringList{u"07:00"_s, u"23:59"_s};
    QTest::newRow("the whole day")
        << "00:00-24:00" << true << QStringList{u"00:00"_s, u"12:00"_s, u"23:59"_s} << none;
    for (const char* bad :
         {"", "06:30", "06:30-", "-23:00", "06:30-23:00-01:00", "6-23", "06.30-23.00",
          "06:60-23:00", "25:00-06:00", "24:00-06:00", "24:30-06:00", "06:00-06:00", "06:5-23:00",
          "006:30-23:00", "06:30\u201323:00", "ab:cd-ef:gh", "+6:30-23:00"})
        QTest::newRow(bad) << QString::fromUtf8(bad) << false << none << none;
}

void TestScreenSleep::hours() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, inside);
    QFETCH(QStringList, outside);
    const std::optional<ScreenHours> hours = ParseScreenHours(text);
    QCOMPARE(hours.has_value(), valid);
    for (const QString& time : inside)
        QVERIFY2(hours->contains(QTime::fromString(time, QStringLiteral("hh:mm"))),
                 qPrintable(time));
    for (const QString& time : outside)
        QVERIFY2(!hours->contains(QTime::fromString(time, QStringLiteral("hh:mm"))),
                 qPrintable(time));
}

// Off outside the hours, on at their start, off again at their end; the
// metrics say so.
void TestScreenSleep::followsTheHours() {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("numora.prom"));
    Health health(file);
    QDateTime now = at(u"23:30"_s);
    auto power = std::make_unique<FakePower>();
    FakePower& screen = *power;
    ScreenSleep sleep(*ParseScreenHours(u"06:30-23:00"_s), std::move(power), [&] { return now; });
    QCOMPARE(screen.switches, QList<bool>{false});
    QVERIFY(!sleep.screenOn());
    QCOMPARE(screenOnMetric(file), 0.0);

    for (const char* time : {"02:00", "06:29"}) {
        now = at(QString::fromLatin1(time));
        sleep.check();
    }
    QCOMPARE(screen.switches, QList<bool>{false});
    now = at(u"06:30"_s);
    sleep.check();
    QCOMPARE(screen.switches, (QList<bool>{false, true}));
    QVERIFY(screen.on);
    QCOMPARE(screenOnMetric(file), 1.0);
    now = at(u"23:00"_s);
    sleep.check();
    QCOMPARE(screen.switches, (QList<bool>{false, true, false}));
    QVERIFY(!screen.on);
}

// Outside the hours a key, the pointer or a newly ready order lights the
// screen for the time awake, counted from the last of them.
void TestScreenSleep::wakesForInputAndOrders() {
    QDateTime now = at(u"02:00"_s);
    auto power = std::make_unique<FakePower>();
    FakePower& screen = *power;
    ScreenSleep sleep(*ParseScreenHours(u"06:30-23:00"_s), std::move(power), [&] { return now; });
    QVERIFY(!screen.on);

    QWidget board;
    board.resize(200, 100);
    board.show();
    QTest::keyClick(&board, Qt::Key_Space);
    QVERIFY(screen.on);
    now = now.addSecs(9 * 60);
    sleep.check();
    QVERIFY(screen.on);
    QTest::mouseClick(&board, Qt::LeftButton, {}, QPoint(50, 50));
    now = now.addSecs(9 * 60);
    sleep.check();
    QVERIFY2(screen.on, "the tap keeps it awake");
    now = now.addSecs(61);
    sleep.check();
    QVERIFY(!screen.on);
    // A pointer move that Qt makes up itself (a window shown under the
    // pointer) is no one's input; a real one the X server answers itself.
    QTest::mouseMove(&board, QPoint(60, 60));
    QVERIFY(!screen.on);

    FakePlayer player;
    QTimer timer2;
    CallSound sound(timer2, player, [] { return QString(); });
    connect(&sound, &CallSound::announced, &sleep, &ScreenSleep::wake);
    sound.announce();
    QVERIFY(screen.on);
    now = now.addMSecs(ScreenSleep::kAwakeMs + 1000);
    sleep.check();
    QVERIFY(!screen.on);

    // A clock put back a day does not keep it awake for a day.
    sound.announce();
    now = now.addDays(-1);
    sleep.check();
    now = now.addMSecs(ScreenSleep::kAwakeMs + 1000);
    sleep.check();
    QVERIFY(!screen.on);
}

// The X server lights the screen itself at input that no window of the board
// sees: the board follows and lets it sleep again later.
void TestScreenSleep::wokenByTheServer() {
    QDateTime now = at(u"02:00"_s);
    auto power = std::make_unique<FakePower>();
    FakePower& screen = *power;
    ScreenSleep sleep(*ParseScreenHours(u"06:30-23:00"_s), std::move(power), [&] { return now; });
    screen.on = true;
    now = now.addSecs(1);
    sleep.check();
    QVERIFY(sleep.screenOn());
    QCOMPARE(screen.switches, QList<bool>{false});
    now = now.addMSecs(ScreenSleep::kAwakeMs + 1000);
    sleep.check();
    QCOMPARE(screen.switches, (QList<bool>{false, false}));
    QVERIFY(!sleep.screenOn());
}

// A board started again finds the screen its predecessor turned off: within
// the hours it lights it at once, outside them it leaves it dark.
void TestScreenSleep::startsAgainOnADarkScreen() {
    QDateTime now = at(u"12:00"_s);
    auto power = std::make_unique<FakePower>();
    FakePower& screen = *power;
    screen.on = false;
    {
        ScreenSleep day(*ParseScreenHours(u"06:30-23:00"_s), std::move(power), [&] { return now; });
        QCOMPARE(screen.switches, QList<bool>{true});
    }
    power = std::make_unique<FakePower>();
    FakePower& dark = *power;
    dark.on = false;
    now = at(u"03:00"_s);
    ScreenSleep night(*ParseScreenHours(u"06:30-23:00"_s), std::move(power), [&] { return now; });
    night.check();
    QVERIFY(dark.switches.isEmpty());
    QVERIFY(!night.screenOn());
}

void TestScreenSleep::switchThatFailsIsTriedAgainAndSaidOnce() {
    QDateTime now = at(u"02:00"_s);
    auto power = std::make_unique<FakePower>();
    FakePower& screen = *power;
    screen.fail = true;
    QTest::ignoreMessage(QtWarningMsg, "The screen could not be turned off.");
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    ScreenSleep sleep(*ParseScreenHours(u"06:30-23:00"_s), std::move(power), [&] { return now; });
    sleep.check();
    QCOMPARE(screen.switches, (QList<bool>{false, false}));
    QVERIFY(sleep.screenOn());
    screen.fail = false;
    sleep.check();
    QVERIFY(!screen.on);
}

void TestScreenSleep::unusableSettingLeavesTheScreenOn() {
    qputenv("NUMORA_SCREEN_HOURS", "6:30 to 23:00");
    QTest::ignoreMessage(QtWarningMsg,
                         "NUMORA_SCREEN_HOURS=6:30 to 23:00 is not a range of hours such as "
                         "06:30-23:00; the screen stays on.");
    QVERIFY(!ScreenSleep::fromSettings());
    qputenv("NUMORA_SCREEN_HOURS", "");
    QVERIFY(!ScreenSleep::fromSettings());
    qunsetenv("NUMORA_SCREEN_HOURS");
}

QTEST_MAIN(TestScreenSleep)
#include "test_screen_sleep.moc"
