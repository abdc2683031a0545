/*
 * Tests the call sound, the blink of the newest number and the move of wave files in a temporary
 * program folder. Most tests run no event loop: they use a QTimer as an on/off flag and call
 * Timer2Timer or Timer3Timer by hand, so each tick happens exactly where the test puts it.
 * FakePlayer then records what the sound code asks for, and finishPlay marks a play as ended. Two
 * tests use the real player, real timers and a sound server of their own instead, and wait with
 * the event loop running. DidOptions is shared by the whole program, so init empties it before
 * each test.
 */
#include "board/BoardOptions.h"
#include "board/CallSound.h"
#include "board/MediaPlayer.h"
#include "board/NewestBlink.h"
#include "board/WaveFiles.h"
#include "platform/service/LeftThreads.h"
#include "support/ChimeWav.h"
#include "support/FakePlayer.h"
#include "support/PulseNullSink.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

using namespace numora;
using numora::test::FakePlayer;
using numora::test::PulseNullSink;

namespace {

// The closing slash is part of the contract: callers append names such as "wav/주문.wav" directly.
QString folderOf(const QTemporaryDir& dir) {
    return dir.path() + QStringLiteral("/");
}

// "name=content" for each file, "name/" for each folder, sorted.
QStringList folderContents(const QString& folder) {
    QStringList contents;
    const QDir dir(folder);
    // Hidden is needed to see ".hidden.wav". A folder that does not exist gives an empty list
    // rather than an error, which the row without "wav" relies on.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir()) {
            contents << entry.fileName() + u'/';
            continue;
        }
        QFile file(entry.filePath());
        // A file that cannot be opened is left out of the list, so the comparison with the
        // expected entries fails instead of passing unnoticed.
        if (file.open(QIODevice::ReadOnly))
            contents << entry.fileName() + u'=' + QString::fromUtf8(file.readAll());
    }
    contents.sort();
    return contents;
}

// Makes the entries that folderContents lists.
bool makeContents(const QString& folder, const QStringList& contents) {
    for (const QString& entry : contents) {
        if (entry.endsWith(u'/')) {
            if (!QDir(folder).mkpath(entry))
                return false;
            continue;
        }
        // Only the first "=" separates: "other.wav=o" gives the file other.wav with the content
        // "o", and a further "=" would belong to the content.
        QFile file(folder + entry.section(u'=', 0, 0));
        // An empty content writes 0 bytes and still succeeds; only a negative result is an error.
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.section(u'=', 1).toUtf8()) < 0)
            return false;
    }
    return true;
}

bool writeWave(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(test::ChimeWav()) > 0;
}

// Runs what while the sound server is stopped. Should it wait for the
// server, the server goes on after 20 s (the test fails rather than hangs).
bool returnsWhileStopped(PulseNullSink& sink, const std::function<void()>& what) {
    // The work runs on the calling thread, because timers and players belong to the thread that
    // made them; only the watch moves to another thread. The work must not throw, since destroying
    // guard before it is joined would end the program.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool letGo = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        // The condition on done covers a wake-up without cause and also work that finishes before
        // guard starts to wait. Work that takes 1 s leaves letGo false, so the result is true; at
        // 20 s the server is continued and the result turns false.
        if (!returned.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
            letGo = sink.setStopped(false);
    });
    what();
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    returned.notify_one();
    // Joining comes before letGo is read, so the other thread can no longer be writing it.
    guard.join();
    return !letGo;
}

} // namespace

// QtTest finds the tests as private slots. It runs init and cleanup around each test function, and
// again around each row that a function's _data slot supplies.
class TestBoardCall : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void announcementPlaysTwice();
    void newAnnouncementRestartsTheCount();
    void missingSoundIsSilent_data();
    void missingSoundIsSilent();
    void repeatThatCannotOpenEndsQuietly();
    void blink_data();
    void blink();
    void newAnnouncementRestartsTheBlink();
    void blinkEndsWhenOptionSwitchedOff();
    void realWavePlaysTwiceToItsEnd();
    void stoppedSoundServerHoldsNothing();
    void moveWaveFiles_data();
    void moveWaveFiles();

private:
    // Ticks Timer2 until it stays off (at most `limit` ticks), each play
    // having ended by then.
    int pollUntilStopped(CallSound& sound, QTimer& timer, FakePlayer& player, int limit = 10) {
        // Ending the play before each tick lets every tick see a finished sound. After a fresh
        // announcement the first tick starts the repeat and the second stops the timer, so the
        // result is 2. A result equal to limit may mean that the timer never stopped.
        int ticks = 0;
        while (timer.isActive() && ticks < limit) {
            player.finishPlay();
            sound.Timer2Timer();
            ++ticks;
        }
        return ticks;
    }

    // Held by pointer so that each test gets a new folder; destroying the QTemporaryDir deletes it
    // with its contents.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestBoardCall::init() {
    FDir = std::make_unique<QTemporaryDir>();
    // The folder must exist before the wave is written, because QFile does not create missing
    // folders.
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("wav")));
    QVERIFY(writeWave(folderOf(*FDir) + QStringLiteral("wav/주문.wav")));
    DidOptions.clear();
}

void TestBoardCall::cleanup() {
    // The folder goes first: a failing QVERIFY returns at once and would otherwise leave it until
    // the next init.
    FDir.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestBoardCall::announcementPlaysTwice() {
    QTimer timer2;
    FakePlayer player;
    CallSound sound(timer2, player, [this] { return folderOf(*FDir); });
    // A new QTimer has interval 0, so the 500 ms come from the constructor of CallSound.
    QCOMPARE(timer2.interval(), 500);

    sound.announce();
    // Close comes first even when nothing was opened before. The same sequence therefore also
    // serves an announcement that interrupts a play.
    QCOMPARE(player.calls, (QStringList{u"Close"_s, u"Open"_s, u"Play"_s}));
    QCOMPARE(player.fileName, folderOf(*FDir) + QStringLiteral("wav/주문.wav"));
    QVERIFY(timer2.isActive());

    // Still playing: look again later, nothing counted.
    sound.Timer2Timer();
    QVERIFY(timer2.isActive());
    QCOMPARE(sound.FPlayCount, 0);
    QCOMPARE(player.plays, 1);

    player.finishPlay();
    sound.Timer2Timer();
    // The count is of finished plays. This tick sees the first play ended, raises the count from 0
    // to 1 and starts the second; the next such tick raises it to 2 and stops the timer without a
    // third play.
    QCOMPARE(sound.FPlayCount, 1);
    QCOMPARE(player.plays, 2);
    QVERIFY(timer2.isActive());

    player.finishPlay();
    sound.Timer2Timer();
    QCOMPARE(sound.FPlayCount, 2);
    QCOMPARE(player.plays, 2);
    QVERIFY(!timer2.isActive());
}

void TestBoardCall::newAnnouncementRestartsTheCount() {
    QTimer timer2;
    FakePlayer player;
    CallSound sound(timer2, player, [this] { return folderOf(*FDir); });
    sound.announce();
    player.finishPlay();
    sound.Timer2Timer(); // the second play has begun
    QCOMPARE(sound.FPlayCount, 1);

    sound.announce(); // during the second play
    QCOMPARE(sound.FPlayCount, 0);
    // Only the last three calls are compared, since the first play and its repeat have already
    // left theirs in the list.
    QCOMPARE(player.calls.mid(player.calls.size() - 3),
             (QStringList{u"Close"_s, u"Open"_s, u"Play"_s}));
    QCOMPARE(pollUntilStopped(sound, timer2, player), 2);
    // Four plays: one and its repeat, which is interrupted, then the new one and its repeat.
    // Without the reset of the count the new announcement would have been heard only once.
    QCOMPARE(player.plays, 4);
}

void TestBoardCall::missingSoundIsSilent_data() {
    QTest::addColumn<QString>("remove");
    QTest::newRow("no file") << QStringLiteral("wav/주문.wav");
    QTest::newRow("no folder") << QStringLiteral("wav");
}

void TestBoardCall::missingSoundIsSilent() {
    QFETCH(QString, remove);
    const QString path = folderOf(*FDir) + remove;
    // Checking the removal keeps the test honest: if the sound were still there, the silence
    // checked below would prove nothing.
    QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    QTimer timer2;
    FakePlayer player;
    CallSound sound(timer2, player, [this] { return folderOf(*FDir); });
    sound.announce();
    // Not even Close is called, so the missing file is noticed before the player is touched.
    QVERIFY(player.calls.isEmpty());
    QVERIFY(!timer2.isActive());
    QVERIFY(QApplication::topLevelWidgets().isEmpty()); // no message either
}

void TestBoardCall::repeatThatCannotOpenEndsQuietly() {
    QTimer timer2;
    FakePlayer player;
    CallSound sound(timer2, player, [this] { return folderOf(*FDir); });
    sound.announce();
    // Set only after the first play has opened, so that just the repeat fails.
    player.failOpen = true;
    player.finishPlay();
    sound.Timer2Timer(); // the repeat fails to open; the poll goes on
    QCOMPARE(player.plays, 1);
    QVERIFY(timer2.isActive());
    sound.Timer2Timer(); // the closed player has no length: the repeat ends
    QVERIFY(!timer2.isActive());
    // The failed repeat does not count: the 1 stems from the first play.
    QCOMPARE(sound.FPlayCount, 1);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());

    // A first play that cannot open leaves the poll off.
    QTimer idle;
    FakePlayer broken;
    broken.failOpen = true;
    CallSound silent(idle, broken, [this] { return folderOf(*FDir); });
    silent.announce();
    QVERIFY(!idle.isActive());
}

void TestBoardCall::blink_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("visibility"); // after each tick: v visible, h hidden

    // One letter for each tick of 500 ms: 3 s make six ticks, and the label vanishes on every
    // other one. With 0 s the single tick leaves the label visible and stops the timer.
    QTest::newRow("3 s: three disappearances") << 3 << "hvhvhv";
    QTest::newRow("1 s") << 1 << "hv";
    QTest::newRow("0 s: none") << 0 << "v";
}

void TestBoardCall::blink() {
    QFETCH(int, seconds);
    QFETCH(QString, visibility);
    DidOptions[OptBlinkLastOrder] = {true, seconds, QString()};
    QWidget board;
    auto* newest = new QLabel(QStringLiteral("101"), &board);
    // NewestBlink gets its label through the lookup passed to it, by object name, so this name has
    // to match the one it asks for.
    newest->setObjectName(QStringLiteral("lbOrder01"));
    QTimer timer3;
    NewestBlink blink(timer3,
                      [&board](const QString& name) { return board.findChild<QLabel*>(name); });
    QCOMPARE(timer3.interval(), 500);

    blink.start();
    QString seen;
    // The bound of 20 is well above the six ticks of the longest row and only keeps a timer that
    // never stops from hanging the test.
    while (timer3.isActive() && seen.size() < 20) {
        blink.Timer3Timer();
        // The board is never shown, so isVisible would be false throughout; isHidden tells the
        // label's own state.
        seen += newest->isHidden() ? u'h' : u'v';
    }
    QCOMPARE(seen, visibility);
    // The elapsed time grows by 500 ms a tick, and the first tick is counted even for 0 s: 3 s end
    // at 3000, 0 s at 500.
    QCOMPARE(blink.FBlinkElapsed, std::max(seconds * 1000, 500));
    // The blink hides the label and leaves its text alone.
    QCOMPARE(newest->text(), QStringLiteral("101"));
}

void TestBoardCall::newAnnouncementRestartsTheBlink() {
    DidOptions[OptBlinkLastOrder] = {true, 3, QString()};
    QWidget board;
    auto* newest = new QLabel(&board);
    newest->setObjectName(QStringLiteral("lbOrder01"));
    QTimer timer3;
    NewestBlink blink(timer3,
                      [&board](const QString& name) { return board.findChild<QLabel*>(name); });
    blink.start();
    for (int tick = 0; tick < 3; ++tick)
        blink.Timer3Timer();
    // Three ticks make h, v, h, so the restart comes while the label is hidden.
    QVERIFY(newest->isHidden());

    blink.start();
    int ticks = 0;
    while (timer3.isActive() && ticks < 20) {
        blink.Timer3Timer();
        ++ticks;
    }
    // Six ticks are a full 3 s again; had the elapsed time been kept, only three would remain. Six
    // plain toggles from the hidden state would also end hidden, hence the check that the label is
    // visible.
    QCOMPARE(ticks, 6);
    QVERIFY(!newest->isHidden());
}

void TestBoardCall::blinkEndsWhenOptionSwitchedOff() {
    DidOptions[OptBlinkLastOrder] = {true, 3, QString()};
    QWidget board;
    auto* newest = new QLabel(&board);
    newest->setObjectName(QStringLiteral("lbOrder01"));
    QTimer timer3;
    NewestBlink blink(timer3,
                      [&board](const QString& name) { return board.findChild<QLabel*>(name); });
    blink.start();
    blink.Timer3Timer();
    QVERIFY(newest->isHidden());
    // The second tick would show the label in the normal rhythm too. What proves the early end is
    // the timer, which stops after 1 s of the 3 s.
    DidOptions[OptBlinkLastOrder] = TDIDOpt{};
    blink.Timer3Timer();
    QVERIFY(!newest->isHidden());
    QVERIFY(!timer3.isActive());
}

void TestBoardCall::realWavePlaysTwiceToItsEnd() {
    // The real player on real timers, into a real audio device: a sound
    // server of the test's own whose null sink stands in for the sound card.
    // Nothing of the sound back end runs on this thread, as in the board.
    PulseNullSink sink;
    const QString sinkError = sink.start();
    if (!sinkError.isEmpty())
        QSKIP(qPrintable(sinkError));
    QTimer timer2;
    // Locals are destroyed in reverse order: sound goes before the player it refers to, and the
    // player before the server it plays to.
    QtMediaPlayer player;
    // Length throws as long as nothing is open, so it may be asked only after an announcement.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, player.Length());
    CallSound sound(timer2, player, [this] { return folderOf(*FDir); });
    sound.announce();
    QVERIFY(timer2.isActive());
    // The QTRY macros run the event loop while they wait, which lets timer2 fire on its own. The
    // times are upper bounds: each wait ends as soon as its condition holds.
    QTRY_VERIFY_WITH_TIMEOUT(player.Length() > 0, 20000);
    // The sound reaches the device, rather than ending in a playback error.
    QTRY_VERIFY_WITH_TIMEOUT(sink.streams() > 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(sound.FPlayCount, 2, 30000);
    QVERIFY(!timer2.isActive());
    QCOMPARE(player.Position(), player.Length());
}

void TestBoardCall::stoppedSoundServerHoldsNothing() {
    // The sound server stops answering while the board calls: no call waits
    // for it, and once it answers again the latest call is heard, twice.
    // Nor does the program's end wait for it.
    PulseNullSink sink;
    const QString sinkError = sink.start();
    if (!sinkError.isEmpty())
        QSKIP(qPrintable(sinkError));
    QTimer timer2;
    // Held by pointer so that the test can destroy the player while sink and sound still exist.
    auto player = std::make_unique<QtMediaPlayer>();
    CallSound sound(timer2, *player, [this] { return folderOf(*FDir); });
    sound.announce();
    // The server is stopped only once a stream has reached it, so the stop hits a player already
    // connected.
    QTRY_VERIFY_WITH_TIMEOUT(sink.streams() > 0, 20000);

    QVERIFY(sink.setStopped(true));
    QVERIFY2(returnsWhileStopped(sink,
                                 [&sound] {
                                     for (int n = 0; n < 3; ++n)
                                         sound.announce();
                                 }),
             "a call waited for the stopped sound server");
    // The board's polls of the play go on meanwhile, and the log says once
    // that the server does not answer.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^The sound server has not answered for \\d+ s"_s));
    // The wait runs the event loop, so timer2 polls about twelve times; none of these polls may
    // count a play as finished. Expected messages have to be registered before they appear, and
    // one that never comes fails the test.
    QTest::qWait(6000);
    QCOMPARE(sound.FPlayCount, 0);
    QTest::ignoreMessage(QtInfoMsg, "The sound server answers again: the call sound plays.");
    QVERIFY(sink.setStopped(false));
    QTRY_COMPARE_WITH_TIMEOUT(sound.FPlayCount, 2, 30000);
    QCOMPARE(player->Position(), player->Length());

    QVERIFY(sink.setStopped(true));
    sound.announce();
    // The timer must stop before the player is destroyed, because sound keeps its reference and a
    // later tick would use the dead player.
    timer2.stop();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The sound server does not answer"_s));
    QVERIFY2(returnsWhileStopped(sink, [&player] { player.reset(); }),
             "the player's end waited for the stopped sound server");
    // The player's end did not wait, so a thread must still be on record here. The server is then
    // continued before sink is destroyed.
    QVERIFY(LeftThreads::any());
    QVERIFY(sink.setStopped(false));
}

void TestBoardCall::moveWaveFiles_data() {
    QTest::addColumn<bool>("wavFolder");
    QTest::addColumn<QStringList>("program"); // in the program folder before
    QTest::addColumn<QStringList>("wav");     // in "wav" before
    QTest::addColumn<QStringList>("programAfter");
    QTest::addColumn<QStringList>("wavAfter");

    QTest::newRow("moved, replacing a file of the same name")
        << true << QStringList{u"Config.Ini=c"_s, u"other.wav=o"_s, u"주문.wav=new"_s}
        << QStringList{u"keep.wav=k"_s, u"주문.wav=old"_s} << QStringList{u"Config.Ini=c"_s}
        << QStringList{u"keep.wav=k"_s, u"other.wav=o"_s, u"주문.wav=new"_s};
    // The expected lists name no "wav/", so the row also fails if the missing folder is created.
    QTest::newRow("no folder wav: everything stays")
        << false << QStringList{u"주문.wav=new"_s} << QStringList{}
        << QStringList{u"주문.wav=new"_s} << QStringList{};
    QTest::newRow("hidden files and any case of the extension")
        << true << QStringList{u".hidden.wav=h"_s, u"LOUD.WAV=l"_s} << QStringList{}
        << QStringList{} << QStringList{u".hidden.wav=h"_s, u"LOUD.WAV=l"_s};
    // The name "folder.wav" has the extension, so the name alone must not decide what is moved.
    QTest::newRow("folders stay, also one named like a wave")
        << true << QStringList{u"folder.wav/"_s, u"sub/"_s} << QStringList{}
        << QStringList{u"folder.wav/"_s, u"sub/"_s} << QStringList{};
}

void TestBoardCall::moveWaveFiles() {
    QFETCH(bool, wavFolder);
    QFETCH(QStringList, program);
    QFETCH(QStringList, wav);
    QFETCH(QStringList, programAfter);
    QFETCH(QStringList, wavAfter);
    // A folder of its own, because init has already put "wav" into the shared one and the row
    // without that folder could not be tested there.
    const QTemporaryDir dir;
    const QString folder = folderOf(dir);
    QVERIFY(makeContents(folder, program));
    if (wavFolder) {
        QVERIFY(QDir(folder).mkdir(QStringLiteral("wav")));
        QVERIFY(makeContents(folder + QStringLiteral("wav/"), wav));
    }

    MoveWaveFiles(folder);

    // folderContents lists the folder itself as "wav/", which the rows leave out. Both lists are
    // then sorted the way folderContents sorts, so the order within a row does not matter.
    if (wavFolder)
        programAfter << QStringLiteral("wav/");
    programAfter.sort();
    wavAfter.sort();
    QCOMPARE(folderContents(folder), programAfter);
    QCOMPARE(folderContents(folder + QStringLiteral("wav/")), wavAfter);
}

QTEST_MAIN(TestBoardCall)
#include "test_board_call.moc"
