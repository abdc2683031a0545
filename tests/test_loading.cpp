/*
 * Exercises the loading overlay that ShowLoading opens and closes through the global fmLoading,
 * the dot animation that runs on its label, and RunWhileLoading, which runs a long call on another
 * thread while the overlay keeps moving. Before each test a fresh TDM is made in a temporary
 * folder and published through the global DM; afterwards the overlay is closed before DM is
 * cleared and the folder removed. The tests run on the user-interface thread, and the animation
 * advances only while events are processed or a frame is asked for directly.
 */
#include "data/TDM.h"
#include "messages/LoadingOverlay.h"
#include "messages/MessageBox.h"
#include "messages/TThreadLoad.h"
#include "messages/TfmLoading.h"
#include "ui/ScreenContext.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace numora;

namespace {

// Builds the expected label text from the animation's own base text, so a change of wording
// doesn't break the tests; frame(0) is that text without dots.
QString frame(int dots) {
    return TThreadLoad::loadingText() + QString(dots, u'.');
}

// Linux keeps one folder per live thread of the process under this path, so the number of folders
// is the number of threads.
int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Counts the paints of a widget while it is armed.
class PaintCounter : public QObject {
public:
    bool armed = false;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (armed && event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, so counting doesn't suppress the painting.
        return false;
    }
};

} // namespace

class TestLoading : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Owns the object that the global DM points to. It is declared after the folder, so it is also
    // destroyed before it.
    std::unique_ptr<TDM> dm;

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        dm = std::make_unique<TDM>(folder->path() + QStringLiteral("/"),
                                   QStringLiteral("test-guard-name"));
        DM = dm.get();
        ScreenContext::clear();
    }

    // QtTest calls this after a failed test as well, so an overlay left open is closed here. DM is
    // cleared before its object goes, and the last check waits because widgets may be deleted only
    // once events are processed.
    void cleanup() {
        ShowLoading(false);
        QCOMPARE(fmLoading, nullptr);
        DM = nullptr;
        dm.reset();
        folder.reset();
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void framesCycleThroughElevenDotCounts() {
        QLabel label;
        TThreadLoad animation(&label);
        QStringList shown;
        // Frames are asked for directly, without a timer. Eleven of them show 0 to 10 dots, and
        // the twelfth proves the wrap.
        for (int i = 0; i < 12; ++i) {
            animation.ShowNextFrame();
            shown << label.text();
        }
        QStringList expected;
        for (int dots = 0; dots <= 10; ++dots)
            expected << frame(dots);
        expected << frame(0); // the twelfth frame starts again
        QCOMPARE(shown, expected);
    }

    void overlayAnimatesWhileShown() {
        ShowLoading(true);
        QVERIFY(fmLoading);
        QCOMPARE(fmLoading->size(), QSize(368, 76));
        // A margin of 3 pixels on every side: 368 - 6 = 362 wide and 76 - 6 = 70 high.
        QCOMPARE(fmLoading->lbLoading->geometry(), QRect(3, 3, 362, 70));
        QCOMPARE(fmLoading->lbLoading->text(), frame(0));
        QCOMPARE(fmLoading->lbLoading->font().pixelSize(), 19);
        QVERIFY(fmLoading->lbLoading->font().bold());
        // These checks process events while they wait, which is what lets the animation move on.
        QTRY_COMPARE(fmLoading->lbLoading->text(), frame(1));
        QTRY_COMPARE(fmLoading->lbLoading->text(), frame(2));

        // Shown again: the same overlay, no second animation.
        TfmLoading* const first = fmLoading;
        TThreadLoad* const animation = first->animation();
        ShowLoading(true);
        QCOMPARE(fmLoading, first);
        QCOMPARE(fmLoading->animation(), animation);

        ShowLoading(false);
        QCOMPARE(fmLoading, nullptr);
        ShowLoading(true);
        QCOMPARE(fmLoading->lbLoading->text(), frame(0));
        QTRY_COMPARE(fmLoading->lbLoading->text(), frame(1)); // a fresh overlay starts at no dots
    }

    void closingEarlyDrawsTheFirstFrameFirst() {
        ShowLoading(true);
        // A window that isn't exposed yet isn't painted, so without this wait the paint count
        // could stay at zero.
        QVERIFY(QTest::qWaitForWindowExposed(fmLoading));
        // The spy is attached after the overlay was shown, so it records only frames from here on.
        // It keeps its own copy of the texts, which can be read after the overlay is gone.
        QSignalSpy frames(fmLoading->animation(), &TThreadLoad::frameShown);
        PaintCounter counter;
        fmLoading->lbLoading->installEventFilter(&counter);
        counter.armed = true;
        ShowLoading(false);
        QCOMPARE(fmLoading, nullptr);
        QVERIFY(frames.count() >= 1);
        QCOMPARE(frames.first().first().toString(), frame(0));
        // Drawn at once, during the close, not at some later paint cycle.
        QVERIFY(counter.paints >= 1);
    }

    void manyShowsAndClosesLeaveNoThread() {
        // One round goes first so that threads started once and then kept are already part of the
        // count.
        ShowLoading(true);
        ShowLoading(false);
        const int before = threadCount();
        for (int i = 0; i < 10; ++i) {
            ShowLoading(true);
            ShowLoading(false);
        }
        QCOMPARE(threadCount(), before);
    }

    void closingWithoutOverlayDoesNothing() {
        ShowLoading(false);
        QCOMPARE(fmLoading, nullptr);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        // A needless close must not be logged as an error either: the log folder isn't even
        // created.
        QVERIFY(!QDir(folder->path() + QStringLiteral("/NUMORA_Errlog")).exists());
    }

    void longCallRunsOffTheUserInterfaceThread() {
        ShowLoading(true);
        // The call waits until the user-interface thread has drawn a frame:
        // it returns true only if the overlay kept moving meanwhile.
        std::atomic<bool> frameDrawn{false};
        connect(fmLoading->animation(), &TThreadLoad::frameShown, this,
                [&frameDrawn] { frameDrawn = true; });
        const auto uiThread = std::this_thread::get_id();
        const bool sawFrame = RunWhileLoading([&] {
            // The deadline keeps the test from hanging if no frame is ever drawn; the call then
            // returns false and the check below fails.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!frameDrawn && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return frameDrawn && std::this_thread::get_id() != uiThread;
        });
        QVERIFY(sawFrame);
        // Closed here and not left to cleanup, because closing can emit frameShown and the
        // connected lambda refers to the local frameDrawn.
        ShowLoading(false);
    }

    void longCallFailurePassesToTheCaller() {
        try {
            // The exception is thrown off the calling thread and has to arrive here with its type
            // and text unchanged. No overlay is open, so the call doesn't depend on one.
            RunWhileLoading([] { throw std::runtime_error("Unable to complete network request"); });
            QFAIL("no failure passed on");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromLatin1(error.what()),
                     QStringLiteral("Unable to complete network request"));
        }
    }
};

QTEST_MAIN(TestLoading)
#include "test_loading.moc"
