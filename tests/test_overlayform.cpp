/*
 * Checks how a form behaves when laid over a shown main window and when there is none to lie over.
 * Board builds and shows a main window and registers it with ScreenContext; a PanelForm made
 * afterwards finds it there, so registration has to come before the form. The tests then look at
 * grabbed pixels, at the focus, and at the text and clicks that reach either side. The
 * registration is shared state, so cleanup() takes it back after each test.
 */
#include "ui/OverlayArtwork.h"
#include "ui/OverlayForm.h"
#include "ui/ScreenContext.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace numora;

namespace {

// A bare form laid over the board: two entries on a panel.
class PanelForm : public OverlayForm {
public:
    PanelForm() {
        // The panel covers x 212 to 811 and y 224 to 543. Both entries lie inside it, and the
        // pixel checks depend on these edges.
        setBackdrop(PaintVeilBackdrop(QSize(1024, 768), QRect(212, 224, 600, 320), Qt::red));
        first = new QLineEdit(this);
        first->setGeometry(300, 300, 200, 30);
        second = new QLineEdit(this);
        second->setGeometry(300, 350, 200, 30);
    }
    QLineEdit* first;
    QLineEdit* second;
};

// A white board of the compact size with an entry and a button of its own.
struct Board {
    Board() {
        window.setFixedSize(1024, 768);
        window.setAutoFillBackground(true);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        entry = new QLineEdit(&window);
        entry->setGeometry(10, 10, 200, 30);
        button = new QPushButton(QStringLiteral("board"), &window);
        button->setGeometry(10, 60, 100, 30);
    }
    bool show() {
        window.show();
        window.activateWindow();
        // The application reports a focus widget only for an active window, so the entry is
        // focused after this wait. On failure nothing has been registered yet.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        entry->setFocus();
        ScreenContext::set(&window, 1);
        return true;
    }
    QWidget window;
    QLineEdit* entry;
    QPushButton* button;
};

} // namespace

class TestOverlayForm : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        ScreenContext::clear();
        // The test's local widgets are gone by now; the wait lets deferred deletions finish, so
        // that no leftover window takes focus from the next test.
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void veilDarkensTheBoardAroundAnOpaquePanel() {
        // Declared before the form so that it is destroyed after it: the form is a child of the
        // board's window, which would otherwise delete an object on the stack.
        Board board;
        QVERIFY(board.show());
        PanelForm form;
        QVERIFY(form.overBoard());
        QCOMPARE(form.parentWidget(), &board.window);
        form.show();
        QCOMPARE(form.geometry(), QRect(0, 0, 1024, 768));

        // The board shows through, darkened; the panel and its border are opaque.
        const QImage seen = board.window.grab().toImage();
        // White under a black veil keeps the share the veil lets through: an alpha of 155, say,
        // would leave 100. One step either way is allowed for rounding in the blend.
        const int darkened = qRound(255 * (255 - kVeilAlpha) / 255.0);
        QVERIFY(qAbs(qRed(seen.pixel(100, 700)) - darkened) <= 1);
        QCOMPARE(seen.pixel(100, 700) & 0xffffff, seen.pixel(1000, 5) & 0xffffff);
        // The border is two pixels wide: the panel starts at x 212, so 213 is still red and 214 is
        // already the white fill.
        QCOMPARE(QColor(seen.pixel(213, 400)), QColor(Qt::red));
        QCOMPARE(QColor(seen.pixel(700, 500)), QColor(Qt::white));
        QCOMPARE(QColor(seen.pixel(214, 400)), QColor(Qt::white));
    }

    void overBoardHoldsBackBoardInputAndKeepsFocusInside() {
        Board board;
        QVERIFY(board.show());
        QSignalSpy boardClicks(board.button, &QPushButton::clicked);
        {
            PanelForm form;
            form.show();
            QTRY_VERIFY(form.isAncestorOf(QApplication::focusWidget()));

            // QTest hands these events straight to the named widget, whatever has the focus, so
            // they test the blocking itself and not just where the focus is.
            QTest::keyClick(board.entry, Qt::Key_A);
            QTest::mouseClick(board.button, Qt::LeftButton);
            QCOMPARE(board.entry->text(), QString());
            QCOMPARE(boardClicks.count(), 0);
            QVERIFY(form.isAncestorOf(QApplication::focusWidget()));

            // Tab walks the form's own entries only, never into the board.
            QList<QWidget*> visited;
            // Four Tabs go twice round the two entries, so the wrap from the last back to the
            // first is covered too.
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited << QApplication::focusWidget();
            }
            for (QWidget* w : visited)
                QVERIFY(w == form.first || w == form.second);
            QVERIFY(visited.contains(form.first) && visited.contains(form.second));
            // Either entry may hold the focus here, so the joined text is compared: one x in
            // total, in one of them.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
            QCOMPARE(form.first->text() + form.second->text(), QStringLiteral("x"));
            form.hide();
            // The board gets back the focus it had.
            QCOMPARE(QApplication::focusWidget(), board.entry);
        }
        QTest::keyClick(board.entry, Qt::Key_B);
        QTest::mouseClick(board.button, Qt::LeftButton);
        QCOMPARE(board.entry->text(), QStringLiteral("b"));
        QCOMPARE(boardClicks.count(), 1);
    }

    void innermostFormTakesTheInput() {
        Board board;
        QVERIFY(board.show());
        PanelForm outer;
        outer.show();
        PanelForm inner;
        inner.show();
        // Both forms are visible, and typing into the outer one must be lost until the inner one
        // is hidden.
        QTest::keyClicks(inner.first, QStringLiteral("in"));
        QTest::keyClicks(outer.first, QStringLiteral("out"));
        QCOMPARE(inner.first->text(), QStringLiteral("in"));
        QCOMPARE(outer.first->text(), QString());
        inner.hide();
        QTest::keyClicks(outer.first, QStringLiteral("out"));
        QCOMPARE(outer.first->text(), QStringLiteral("out"));
    }

    void withoutShownMainWindowIsCentredTopLevelWindow_data() {
        QTest::addColumn<bool>("hiddenMainWindow");
        QTest::newRow("no main window") << false;
        QTest::newRow("main window not shown yet") << true;
    }
    void withoutShownMainWindowIsCentredTopLevelWindow() {
        QFETCH(bool, hiddenMainWindow);
        QWidget main;
        // Set before the form is made: a registered but hidden window must count the same as none
        // at all.
        if (hiddenMainWindow)
            ScreenContext::set(&main, 0);
        PanelForm form;
        QVERIFY(!form.overBoard());
        QVERIFY(form.isWindow());
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(form.frameGeometry().center(), screen.center());
        QCOMPARE(form.size(), QSize(1024, 768));
    }

    void runsModallyOverTheBoard() {
        Board board;
        QVERIFY(board.show());
        PanelForm form;
        // exec() blocks, so the closing call is queued first and runs once its event loop has
        // started.
        QTimer::singleShot(0, &form, [&form] { form.done(1); });
        QCOMPARE(form.exec(), 1);
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(TestOverlayForm)
#include "test_overlayform.moc"
