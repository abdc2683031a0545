/*
 * Drives the real modal message box and its error log from Qt Test. Each box test first arms a
 * polling callback and then calls ShowMessageBox, which blocks in its own event loop until the
 * callback, a timeout or an end request closes the box. Callbacks copy what they see into locals,
 * and the checks follow once the call has returned. The code under test works through the globals
 * DM, fmMsgBox, EndRequest and ScreenContext, so init and cleanup rebuild or clear them around
 * every data row, with a temporary folder as the program folder.
 */
#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "messages/ErrorLog.h"
#include "messages/MessageBox.h"
#include "messages/TfmMsgBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/text/AnsiCodec.h"
#include "ui/PictureButton.h"
#include "ui/ScreenContext.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace numora;

namespace {

// Runs action on the message box as soon as it is shown; the box is modal,
// so the test reaches it from the event loop that waits on it.
void whenBoxShows(std::function<void(TfmMsgBox&)> action) {
    // Parented to the application so that a poll whose box never appears is still freed at exit.
    // It has to be armed before ShowMessageBox, because that call does not return while the box is
    // open.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        // The pointer can be set before the box is on screen, so visibility is checked too;
        // geometry and focus are meaningful to the action only then.
        if (!fmMsgBox || !fmMsgBox->isVisible())
            return;
        // Stopped before the action runs: the action may let events through while the box is still
        // visible, and another tick would then run it a second time. deleteLater rather than
        // delete, since this lambda, and the action in it, belong to the timer's connection.
        poll->stop();
        poll->deleteLater();
        action(*fmMsgBox);
    });
    poll->start();
}

// Answers the next box with OK. Call it before ShowMessageBox, like whenBoxShows.
void pressEnter() {
    whenBoxShows([](TfmMsgBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
}

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TDM> dm;

    // Ends with a slash because the callers append names directly, and because
    // MainConfig.FilePath() is compared with this exact string.
    QString programFolder() const { return folder->path() + QStringLiteral("/"); }
    QString logPath() const {
        return programFolder() + QStringLiteral("NUMORA_Errlog/") + today() +
               QStringLiteral("DID_ERR.log");
    }
    // Gives empty bytes when the log cannot be opened, so a missing log fails the header
    // comparison in logEntry.
    QByteArray logBytes() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so no row sees
    // the log or configuration of another. The folder comes first because TDM is given its path.
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        dm = std::make_unique<TDM>(programFolder(), QStringLiteral("test-guard-name"));
        DM = dm.get();
        EndRequest::reset();
        ScreenContext::clear();
    }

    void cleanup() {
        // ShowMessageBox must have reset the global by the time it returns; whenBoxShows relies on
        // it to tell a new box from an old one.
        QCOMPARE(fmMsgBox, nullptr);
        // Cleared before the object goes, so the global does not point at a destroyed TDM. The TDM
        // in turn goes before the folder it was given.
        DM = nullptr;
        dm.reset();
        folder.reset();
        EndRequest::reset();
        ScreenContext::clear();
        // Retries while running the event loop, which gives widgets waiting in deleteLater the
        // chance to go. One left over would still be around in the next row.
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void layoutByDisplaySettingAndButtonMode_data() {
        QTest::addColumn<int>("displaySetting");
        QTest::addColumn<int>("buttonMode");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("label");
        QTest::addColumn<QPoint>("ok");
        QTest::addColumn<QPoint>("close"); // null: hidden

        // Between the full and the compact rows the label and buttons keep their arrangement and
        // move together by (448, 159): the label from 671, 392 to 223, 233 and the lone OK button
        // from 902, 613 to 454, 454.
        QTest::newRow("full, OK alone")
            << 0 << 1 << QSize(1920, 1080) << QPoint(671, 392) << QPoint(902, 613) << QPoint();
        QTest::newRow("full, question") << 0 << 2 << QSize(1920, 1080) << QPoint(671, 392)
                                        << QPoint(824, 613) << QPoint(980, 613);
        // Buttons are 116 wide. For a question OK ends at 824 + 116 = 940, 40 short of the close
        // button at 980; in the other modes it starts at 844 and the gap is 20. The close button
        // does not move.
        QTest::newRow("full, other mode") << 0 << 0 << QSize(1920, 1080) << QPoint(671, 392)
                                          << QPoint(844, 613) << QPoint(980, 613);
        QTest::newRow("compact, OK alone")
            << 1 << 1 << QSize(1024, 768) << QPoint(223, 233) << QPoint(454, 454) << QPoint();
        QTest::newRow("compact, question") << 1 << 2 << QSize(1024, 768) << QPoint(223, 233)
                                           << QPoint(376, 454) << QPoint(532, 454);
        QTest::newRow("compact (any non-zero), other mode")
            << -7 << 5 << QSize(1024, 768) << QPoint(223, 233) << QPoint(396, 454)
            << QPoint(532, 454);
    }
    void layoutByDisplaySettingAndButtonMode() {
        QFETCH(int, displaySetting);
        QFETCH(int, buttonMode);
        QFETCH(QSize, size);
        QFETCH(QPoint, label);
        QFETCH(QPoint, ok);
        QFETCH(QPoint, close);

        ScreenContext::setDisplaySetting(displaySetting);
        QSize seenSize;
        QRect seenLabel;
        QRect seenOk;
        QPoint seenClose;
        bool okShown = false;
        // Only records values: a failed QCOMPARE in here would return from the lambda before the
        // key press and leave the box open, with ShowMessageBox still waiting.
        whenBoxShows([&](TfmMsgBox& box) {
            seenSize = box.size();
            seenLabel = box.lbMsgBox->geometry();
            seenOk = box.btnOK->geometry();
            okShown = box.btnOK->isVisible();
            // A hidden button still has a position, so it is recorded as the null point that the
            // OK-alone rows expect.
            seenClose = box.btnClose->isVisible() ? box.btnClose->pos() : QPoint();
            QTest::keyClick(&box, Qt::Key_Return);
        });
        QCOMPARE(ShowMessageBox(QStringLiteral("안내"), QString(), buttonMode, false), 1);
        QCOMPARE(seenSize, size);
        QCOMPARE(seenLabel, QRect(label, QSize(576, 197)));
        QCOMPARE(seenOk, QRect(ok, QSize(116, 72)));
        QVERIFY(okShown);
        QCOMPARE(seenClose, close);
    }

    // The text holds an ampersand, tags and a line break, each of which a label could interpret
    // instead of show. The locals start with values other than the expected ones, so a callback
    // that did not run cannot pass.
    void labelShowsTextAsItIs() {
        QString shown;
        Qt::TextFormat format = Qt::RichText;
        bool wraps = false;
        int pixelSize = 0;
        whenBoxShows([&](TfmMsgBox& box) {
            shown = box.lbMsgBox->text();
            format = box.lbMsgBox->textFormat();
            wraps = box.lbMsgBox->wordWrap();
            pixelSize = box.lbMsgBox->font().pixelSize();
            QTest::keyClick(&box, Qt::Key_Enter);
        });
        const QString text = QStringLiteral("A & B <b>굵게</b>\r\n둘째 줄");
        ShowMessageBox(text, QStringLiteral("detail is never shown"), 1, false);
        QCOMPARE(shown, text);
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(wraps);
        QCOMPARE(pixelSize, 27);
    }

    void resultByWayOfClosing_data() {
        QTest::addColumn<std::function<void(TfmMsgBox&)>>("closeIt");
        QTest::addColumn<int>("result");
        using Action = std::function<void(TfmMsgBox&)>;
        QTest::newRow("Enter") << Action([](TfmMsgBox& b) { QTest::keyClick(&b, Qt::Key_Return); })
                               << 1;
        QTest::newRow("keypad Enter")
            << Action([](TfmMsgBox& b) { QTest::keyClick(&b, Qt::Key_Enter); }) << 1;
        QTest::newRow("OK button")
            << Action([](TfmMsgBox& b) { QTest::mouseClick(b.btnOK, Qt::LeftButton); }) << 1;
        QTest::newRow("close button")
            << Action([](TfmMsgBox& b) { QTest::mouseClick(b.btnClose, Qt::LeftButton); }) << 2;
        // The two keys are sent first, and close() is used only if the box is still there. A
        // result of 1 would mean that one of the keys had counted as OK.
        QTest::newRow("Escape does nothing, then closed otherwise") << Action([](TfmMsgBox& b) {
            QTest::keyClick(&b, Qt::Key_Escape);
            QTest::keyClick(&b, Qt::Key_Space);
            if (b.isVisible())
                b.close();
        }) << 2;
        // The end request is filed while the box is open, and the box has to give way to it with
        // the cancelled result. cleanup clears the request, which would otherwise carry over to
        // the next row.
        QTest::newRow("closed by a pending end request")
            << Action([](TfmMsgBox&) { EndRequest::file(0); }) << 2;
    }
    void resultByWayOfClosing() {
        QFETCH(std::function<void(TfmMsgBox&)>, closeIt);
        QFETCH(int, result);
        whenBoxShows(closeIt);
        // Mode 2, because the close button is shown in it and one row clicks that button. The last
        // argument turns logging off, which is why no log folder may exist afterwards.
        QCOMPARE(
            ShowMessageBox(QStringLiteral("프로그램을 종료 하시겠습니까?"), QString(), 2, false),
            result);
        QVERIFY(!QDir(programFolder() + QStringLiteral("NUMORA_Errlog")).exists());
    }

    // With a visible board registered in ScreenContext the box is a child of the board and not a
    // window of its own, so holding back input to the widgets behind it has to be proved here by
    // sending some.
    void overTheBoardTakesFocusAndHoldsBackBoardInput() {
        QWidget board;
        board.setFixedSize(1920, 1080);
        auto* entry = new QLineEdit(&board);
        board.show();
        board.activateWindow();
        // Focus is only given to widgets of the active window, so the checks on focusWidget()
        // would mean nothing before this wait succeeds.
        QVERIFY(QTest::qWaitForWindowActive(&board));
        entry->setFocus();
        ScreenContext::set(&board, 0);

        bool overBoard = false;
        bool focusOnBox = false;
        bool stillShownAfterBoardInput = false;
        whenBoxShows([&](TfmMsgBox& box) {
            overBoard = box.overBoard() && box.parentWidget() == &board;
            // The box itself has the focus, not one of its buttons or the entry field behind it.
            focusOnBox = QApplication::focusWidget() == &box;
            QTest::keyClick(entry, Qt::Key_X);
            QTest::mouseClick(&board, Qt::LeftButton, {}, QPoint(5, 5));
            stillShownAfterBoardInput = box.isVisible();
            QTest::mouseClick(box.btnOK, Qt::LeftButton);
        });
        QCOMPARE(ShowMessageBox(QStringLiteral("안내"), QString(), 1, false), 1);
        QVERIFY(overBoard);
        QVERIFY(focusOnBox);
        QVERIFY(stillShownAfterBoardInput);
        QCOMPARE(entry->text(), QString());
        // Closing the box hands the focus back to the field that had it before.
        QCOMPARE(QApplication::focusWidget(), entry);
    }

    // The counterpart of the test over the board: the registered window is not visible, so the box
    // must be a modal window of its own.
    void boxBeforeDisplaySettingIsKnownIsFullSize() {
        // Start-up: the main window exists but is not shown yet.
        QWidget main;
        ScreenContext::set(&main, 0);
        QSize size;
        bool topLevel = false;
        whenBoxShows([&](TfmMsgBox& box) {
            size = box.size();
            topLevel = box.isWindow() && QApplication::activeModalWidget() == &box;
            QTest::keyClick(&box, Qt::Key_Return);
        });
        QCOMPARE(ShowMessageBox(QStringLiteral("업데이트 파일이 없습니다."), QString(), 1, false),
                 1);
        QCOMPARE(size, QSize(1920, 1080));
        QVERIFY(topLevel);
    }

    void logEntry_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("value");
        // Each carriage return and each line feed becomes one blank: "\r\n" in the text gives two,
        // the single "\n" in the detail gives one. Two more blanks separate text and detail. The
        // bracketed end of the detail stays inside the value and does not start a section.
        QTest::newRow("text and detail")
            << QStringLiteral("데이터베이스 연결실패\r\nConfig.ini 확인")
            << QStringLiteral("I/O error during \"open\" operation\n-[DATE[x]]")
            << QStringLiteral("데이터베이스 연결실패  Config.ini 확인  I/O error during \"open\" "
                              "operation -[DATE[x]]");
        // The two separating blanks are written even when no detail follows them.
        QTest::newRow("empty detail")
            << QStringLiteral("주문 조회 오류") << QString() << QStringLiteral("주문 조회 오류  ");
    }
    void logEntry() {
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QFETCH(QString, value);
        const QTime before = QTime::currentTime();
        pressEnter();
        QCOMPARE(ShowMessageBox(text, detail, 1, true), 1);
        const QTime after = QTime::currentTime();

        // Raw bytes in the code page: the entry is one line, its line breaks blanks.
        const QByteArray bytes = logBytes();
        // The section name itself contains brackets, DATE[20240305] for example, so the header
        // line has two pairs.
        const QByteArray header = "[DATE[" + today().toLatin1() + "]]\r\n";
        QVERIFY2(bytes.startsWith(header), bytes.constData());
        const QRegularExpression entry(
            QStringLiteral("^ ERROR (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)="));
        // The key part has a fixed length of 20 bytes: " ERROR " is 7, the time 12 and the equals
        // sign 1. It is plain ASCII, so Latin-1 decodes it whatever the code page of the value
        // behind it.
        const auto match = entry.match(QString::fromLatin1(bytes.mid(header.size(), 20)));
        QVERIFY2(match.hasMatch(), bytes.constData());
        const QTime stamp = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz"));
        QVERIFY(stamp >= before && stamp <= after);
        // Compares everything up to the end of the file, so a second entry or a stray line break
        // would fail here as well.
        QCOMPARE(bytes.mid(header.size() + 20), AnsiCodec::fromUnicode(value) + "\r\n");
        QCOMPARE(DM->MainConfig.FilePath(), programFolder());
        QCOMPARE(DM->MainConfig.FileName(), QStringLiteral("Config.Ini"));
    }

    // The time to the millisecond is the key within the day's section, so a second entry with an
    // equal time replaces the first instead of being added.
    void entriesOfTheSameMillisecondShareOneKey() {
        // Static, so that the lambda can return it without a capture.
        static const QDateTime instant(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        const auto stoppedClock = [] { return instant; };
        WriteErrorLog(QStringLiteral("first\r\n"), stoppedClock);
        WriteErrorLog(QStringLiteral("second\r\n"), stoppedClock);
        const QString path = programFolder() + QStringLiteral("NUMORA_Errlog/20240305DID_ERR.log");
        QCOMPARE(ProfileFile::read(path, QStringLiteral("DATE[20240305]"),
                                   QStringLiteral(" ERROR 14:07:09.042")),
                 QStringLiteral("second"));
        // Reading by key yields a single value even if the key stood there twice, so the raw bytes
        // are searched as well.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("first"));
        QCOMPARE(bytes.count(" ERROR "), 1);
    }

    void configNamedAgainAfterLogging_data() {
        QTest::addColumn<QString>("pathBefore");
        QTest::addColumn<QString>("nameBefore");
        // An empty path stands for the program folder, which is not known yet when the rows are
        // built.
        QTest::newRow("Option.Ini before") << QString() << QStringLiteral("Option.Ini");
        QTest::newRow("another folder before")
            << QStringLiteral("/nonexistent/") << QStringLiteral("x.log");
    }
    void configNamedAgainAfterLogging() {
        QFETCH(QString, pathBefore);
        QFETCH(QString, nameBefore);
        // Written straight to the file, without MainConfig, so the value can only be read back at
        // the end if MainConfig points at this folder and file name again. The read's default is
        // empty and cannot pass for it.
        QVERIFY(ProfileFile::write(programFolder() + QStringLiteral("Config.Ini"),
                                   QStringLiteral("SERVER"), QStringLiteral("SERVER_IP_NAME"),
                                   QStringLiteral("10.1.2.3")));
        DM->MainConfig.setFilePath(pathBefore.isEmpty() ? programFolder() : pathBefore);
        DM->MainConfig.setFileName(nameBefore);
        pressEnter();
        ShowMessageBox(QStringLiteral("오류"), QStringLiteral("detail"), 1, true);
        QVERIFY(QFile::exists(logPath()));
        // The next reader sets no file name and still reads "Config.Ini".
        QCOMPARE(DM->MainConfig.ReadString(QStringLiteral("SERVER"),
                                           QStringLiteral("SERVER_IP_NAME"), QString()),
                 QStringLiteral("10.1.2.3"));
    }

    // The two rows fail at different steps: creating the folder, or opening the file in it. The
    // box must appear and return its usual answer in both.
    void unwritableLogIsSkippedSilently_data() {
        QTest::addColumn<bool>("blockFolder");
        QTest::newRow("folder name taken by a file") << true;
        QTest::newRow("log file name taken by a folder") << false;
    }
    void unwritableLogIsSkippedSilently() {
        QFETCH(bool, blockFolder);
        const QString logFolder = programFolder() + QStringLiteral("NUMORA_Errlog");
        if (blockFolder) {
            QFile blocker(logFolder);
            // Opening for writing creates the file, and it stays when the QFile goes out of scope;
            // a folder of that name can then no longer be made.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // Makes a folder with the full name of the log file, so the log folder exists but the
            // file cannot be opened.
            QVERIFY(QDir().mkpath(logPath()));
        }
        DM->MainConfig.use(QStringLiteral("Option.Ini"));
        pressEnter();
        QCOMPARE(ShowMessageBox(QStringLiteral("오류"), QStringLiteral("detail"), 1, true), 1);
        QVERIFY(!QFileInfo(logPath()).isFile());
        // Once pointed at the log, the component is pointed back; before that it is left alone.
        QCOMPARE(DM->MainConfig.FileName(),
                 blockFolder ? QStringLiteral("Option.Ini") : QStringLiteral("Config.Ini"));
        QCOMPARE(DM->MainConfig.FilePath(), programFolder());
    }

    // What decides is the wording of text and detail, not the button: the lost-connection message
    // ends the program with either one. Letter case counts, as LOCALHOST ends it while localhost
    // does not.
    void endOfProgramRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("button"); // 1 OK, 2 close
        QTest::addColumn<bool>("ends");
        const QString lost = QStringLiteral("Unable to complete network request to host "
                                            "\"10.0.0.9\".\nFailed to establish a connection.");
        QTest::newRow("lost connection, OK")
            << QStringLiteral("주문 조회 오류") << lost << 1 << true;
        QTest::newRow("lost connection, close")
            << QStringLiteral("주문 조회 오류") << lost << 2 << true;
        QTest::newRow("LOCALHOST in the text")
            << QStringLiteral("LOCALHOST 연결 오류") << QString() << 1 << true;
        QTest::newRow("localhost in small letters")
            << QStringLiteral("오류") << QStringLiteral("cannot reach localhost") << 1 << false;
        QTest::newRow("other letter case")
            << QStringLiteral("오류") << QStringLiteral("Network Request To Host") << 1 << false;
        QTest::newRow("server gone while attached")
            << QStringLiteral("오류") << QStringLiteral("Error reading data from the connection.")
            << 1 << false;
    }
    void endOfProgramRule() {
        QFETCH(QString, text);
        QFETCH(QString, detail);
        QFETCH(int, button);
        QFETCH(bool, ends);
        // Mode 2 shows both buttons, and their numbers equal the results of ShowMessageBox, so
        // button serves as the expected value too.
        whenBoxShows([button](TfmMsgBox& box) {
            QTest::mouseClick(button == 1 ? box.btnOK : box.btnClose, Qt::LeftButton);
        });
        QCOMPARE(ShowMessageBox(text, detail, 2, false), button);
        QCOMPARE(EndRequest::filed(), ends);
        if (ends)
            QVERIFY(EndRequest::exitStatus() != 0);
    }

    // NUMORA_BOX_TIMEOUT: nobody stands at the board, so a failure closes as
    // if Enter were pressed (the end rule still applies) and a question as
    // cancelled; without the setting the box waits for the operator.
    void unattendedBoxClosesByItself_data() {
        QTest::addColumn<QByteArray>("timeout");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("waited"); // still open after 1.5 s
        QTest::newRow("failure closes as OK") << QByteArray("1") << 1 << 1 << false;
        QTest::newRow("question closes as cancelled") << QByteArray("1") << 2 << 2 << false;
        QTest::newRow("0 waits") << QByteArray("0") << 1 << 2 << true;
        QTest::newRow("not a number waits") << QByteArray("soon") << 1 << 2 << true;
    }
    void unattendedBoxClosesByItself() {
        QFETCH(QByteArray, timeout);
        QFETCH(int, button);
        QFETCH(int, result);
        QFETCH(bool, waited);
        qputenv("NUMORA_BOX_TIMEOUT", timeout);
        // A guard and not a plain call at the end, because a failing QCOMPARE returns early and
        // the setting would then close the boxes of later tests.
        const auto unset = qScopeGuard([] { qunsetenv("NUMORA_BOX_TIMEOUT"); });
        bool open = false;
        whenBoxShows([&open](TfmMsgBox& box) {
            // The box is the timer's context object: if it is destroyed before the 1.5 s are up,
            // the timer does not fire, open stays false and the captured reference is not used.
            // Boxes that wait are closed here, which is where their result of 2 comes from.
            QTimer::singleShot(1500, &box, [&open, &box] {
                open = true;
                box.btnCloseClick();
            });
        });
        const QString lost = QStringLiteral("Unable to complete network request to host \"h\".");
        QCOMPARE(ShowMessageBox(QStringLiteral("DID 데이터 로딩 실패"), lost, button, false),
                 result);
        QCOMPARE(open, waited);
        // The message is that of a lost connection in every row, so the end request is due even
        // when the box closes as cancelled.
        QVERIFY(EndRequest::filed());
    }
};

// Supplies the QApplication that owns the poll timers. The moc file is included below because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestMessageBox)
#include "test_messagebox.moc"
