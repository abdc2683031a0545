/*
 * Drives the board's start-up, its dialogs and its early exits against a running Firebird server,
 * with a settings folder and data module made afresh for each test. A test writes the ini values
 * it needs, queues handlers in a ModalScript for the dialogs it expects, then calls FormCreate or
 * runs a dialog, and checks what is left behind: window, ini files, logs, connection and end
 * request. The handlers must be queued first, because FormCreate returns only after its dialogs
 * are done. DM and the end request are global, so init and cleanup reset them around each test.
 * Checks that end the whole process use a child process instead.
 */
#include "app/StartupSequence.h"
#include "app/TfmDisplaySelect.h"
#include "app/TfmServerCon.h"
#include "board/TfmDidMain.h"
#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "messages/TfmMsgBox.h"
#include "platform/firebird/Firebird.h"
#include "platform/modal/EndRequest.h"
#include "platform/service/Log.h"
#include "platform/service/StopSignals.h"
#include "support/BoardProcess.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/ModalScript.h"
#include "support/allocation/AllocationFailure.h"
#include "ui/Clickable.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace numora;
using numora::test::BoardRun;
using numora::test::ClosedPort;
using numora::test::ErrorLogs;
using numora::test::FirebirdServer;
using numora::test::FolderContents;
using numora::test::ModalScript;

namespace {

// A read that yields no value gives a marker text rather than an empty string. Comparing the
// result with QString() therefore passes only if the read did return a value and that value is
// empty.
QString iniValue(const QString& path, const QString& section, const QString& key) {
    return ProfileFile::read(path, section, key).value_or(QStringLiteral("<missing>"));
}

// Keys come back in file order, repeats included and sections ignored, so a comparison also checks
// the order in which they were written. A file that cannot be opened gives an empty list.
QStringList keysOf(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QStringList keys;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // The position is -1 for a section header or blank line and 0 for a line without a key;
        // both are skipped. "TITLE_LOGO=logo.png" has it at 10 and yields "TITLE_LOGO".
        if (eq > 0)
            keys << QString::fromLatin1(line.left(eq));
    }
    return keys;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for its namesake, which then runs once per row, with init and cleanup around each row.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartAsksForLayoutAndServer();
    void storedDisplaySetting_data();
    void storedDisplaySetting();
    void cancelledServerDialogEndsStartUp();
    void failedConnectionEndsStartUp();
    void badLayoutValuesAreReportedAndTheLayoutFinishes();
    void serverDialogStaysOpenAfterRefusal();
    void serverDialogUnreachableHostEndsProgram();
    void exitQuestion();
    void startUpDialogsWaitForTheOperator();
    void stopDuringLayoutDialogStoresNothing();
    void connectStepReportsAnyFailure();
    void serverDialogReportsAnyFailure();
    void unusableCodePageIsRefusedBeforeAnyFile_data();
    void unusableCodePageIsRefusedBeforeAnyFile();
    void diagnosticsCarryCategoryAndPriority_data();
    void diagnosticsCarryCategoryAndPriority();
    void fatalMessageIsCriticalInTheJournal();
    void stopSignalOfAnotherThreadWaitsForTheListener();

private:
    // Ends with a slash so that a file name can be appended directly. Valid only between init and
    // cleanup, while FDir is set.
    QString folder() const { return FDir->path() + QStringLiteral("/"); }
    void writeIni(const QString& file, const QString& section, const QString& key,
                  const QString& value) {
        // A failed check here marks the test as failed but returns only from this helper; the
        // calling test goes on.
        QVERIFY(ProfileFile::write(folder() + file, section, key, value));
    }
    int attachmentsOfThisProcess();

    // One server for the whole run, shared by all tests; only the folder and the data module are
    // renewed.
    FirebirdServer FServer;
    // Declared before FDm, so that it is destroyed after it and the folder outlives the module
    // working in it.
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TDM> FDm;
    // Progress texts in the order start-up reported them. The last one tells which step was
    // reached, which is how the tests locate a dialog or an early end.
    QStringList FPercents;
};

// A failure here keeps Qt Test from running any test, since nearly all of them need the server.
void TestStartup::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The update check must fail fast and quietly: nothing listens there.
    qputenv("NUMORA_UPDATE_URL",
            QByteArray("http://127.0.0.1:") + QByteArray::number(ClosedPort()));
}

// The folder has to exist before the data module, which is given its path. DM is set last, once
// the module is complete; the dialogs and FormCreate work with it from then on.
void TestStartup::init() {
    EndRequest::reset();
    FDir = std::make_unique<QTemporaryDir>();
    // The process id in the name keeps two runs of this program at the same time apart.
    FDm = std::make_unique<TDM>(
        folder(), QStringLiteral("test-startup-%1").arg(QCoreApplication::applicationPid()));
    DM = FDm.get();
    FPercents.clear();
}

// Takes down in the reverse order of init: the global pointer goes first so that nobody can reach
// a destroyed module through it, then the module, then the folder it used.
void TestStartup::cleanup() {
    DM = nullptr;
    FDm.reset();
    FDir.reset();
    EndRequest::reset();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().cbegin(),
                             QApplication::topLevelWidgets().cend(),
                             [](QWidget* w) { return w->isVisible(); }));
}

// Asks the server through DM's own connection, which must be open and counts itself, so 1 is the
// lowest possible answer. Filtering by process id leaves out other clients. The transaction is new
// on each call because Firebird keeps its monitoring tables frozen for the length of a
// transaction.
int TestStartup::attachmentsOfThisProcess() {
    fb::Transaction transaction(DM->dbSvr);
    fb::DataSet data(DM->dbSvr, transaction);
    data.setSelectSql(QStringLiteral("select count(*) n from mon$attachments where "
                                     "mon$remote_pid = %1")
                          .arg(QCoreApplication::applicationPid()));
    data.open();
    return data.fieldAsInteger(QStringLiteral("n"));
}

// The folder is empty, so neither a layout nor an address is stored and both dialogs come up,
// layout first.
void TestStartup::firstStartAsksForLayoutAndServer() {
    QString percentAtLayout, percentAtServer;
    ModalScript script;
    script
        .on<TfmDisplaySelect>([&](TfmDisplaySelect& d) {
            // Read while the dialog is open, so it holds the step that opened it: 28 for the
            // layout, 30 for the server.
            percentAtLayout = FPercents.last();
            QTest::mouseClick(d.Image2, Qt::LeftButton);
        })
        .on<TfmServerCon>([&](TfmServerCon& d) {
            percentAtServer = FPercents.last();
            // The blanks and the tab around the host must be gone in the stored value, which is
            // compared with the bare host further down.
            d.edServerIP->setText(QStringLiteral("  ") + FServer.host() + QStringLiteral(" \t"));
            QTest::keyClick(d.edServerIP, Qt::Key_Return);
        });

    TfmDidMain main([this](const QString& p) { FPercents << p; });
    FormCreate(main);

    QVERIFY(script.finished());
    QCOMPARE(percentAtLayout, QStringLiteral("28"));
    QCOMPARE(percentAtServer, QStringLiteral("30"));
    // The whole list is compared, so a step that is skipped, repeated or out of order fails, even
    // if start-up still reaches 100.
    QCOMPARE(FPercents, QStringList({u"20"_s, u"25"_s, u"28"_s, u"30"_s, u"40"_s, u"60"_s, u"70"_s,
                                     u"80"_s, u"90"_s, u"100"_s}));
    QVERIFY(main.FStarting);
    QVERIFY(!EndRequest::filed());
    QCOMPARE(main.FDisplaySetting(), 1);
    // Setting 1 is the compact layout of 1024 by 768; setting 0 gives 1920 by 1080.
    QCOMPARE(main.size(), QSize(1024, 768));
    QCOMPARE(iniValue(folder() + u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s),
             QStringLiteral("1"));
    QCOMPARE(iniValue(folder() + u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s),
             FServer.host());
    // The dialog's connection is the board's: no second one was opened.
    QVERIFY(DM->dbSvr.connected());
    QCOMPARE(attachmentsOfThisProcess(), 1);
    // Keys of a first start, in the order start-up reads them.
    QCOMPARE(keysOf(folder() + u"Option.Ini"_s),
             QStringList({u"DISPLAY_SETTING"_s, u"TITLE_MAIN"_s, u"TITLE_FONT_NAME"_s,
                          u"TITLE_FONT_SIZE_MINI"_s, u"TITLE_FONT_STYLE"_s, u"TITLE_FONT_COLOR"_s,
                          u"TITLE_RIGHT"_s, u"TITLE_LOGO"_s, u"TITLE_DOWN"_s, u"DOWN_FONT_NAME"_s,
                          u"DOWN_FONT_SIZE_MINI"_s, u"DOWN_FONT_STYLE"_s, u"DOWN_FONT_COLOR"_s}));
}

// Only an empty value brings up the dialog. Text that is no number counts as the full layout and
// stays in the file unchanged, while leaving the dialog with Escape stores "0".
void TestStartup::storedDisplaySetting_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("key"); // key pressed in the dialog, 0 for no dialog expected
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("written");

    QTest::newRow("not a number: full, no dialog") << "abc" << 0 << QSize(1920, 1080) << "abc";
    QTest::newRow("2: compact, no dialog") << "2" << 0 << QSize(1024, 768) << "2";
    QTest::newRow("0: full, no dialog") << "0" << 0 << QSize(1920, 1080) << "0";
    QTest::newRow("empty, dialog closed otherwise: full")
        << "" << int(Qt::Key_Escape) << QSize(1920, 1080) << "0";
}

void TestStartup::storedDisplaySetting() {
    QFETCH(QString, stored);
    QFETCH(int, key);
    QFETCH(QSize, size);
    QFETCH(QString, written);
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, stored);
    // With the address stored, the layout dialog is the only one that can be asked for.
    writeIni(u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s, FServer.host());

    bool asked = false;
    ModalScript script;
    script.on<TfmDisplaySelect>([&](TfmDisplaySelect& d) {
        // Three of the four rows leave this handler unused, so the test compares this flag with
        // the row instead of asking whether the script finished.
        asked = true;
        QTest::keyClick(&d, Qt::Key(key));
    });
    TfmDidMain main;
    FormCreate(main);
    QCOMPARE(asked, key != 0);
    QCOMPARE(main.size(), size);
    QCOMPARE(iniValue(folder() + u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s), written);
    QVERIFY(main.FStarting);
}

// With the layout stored, start-up goes straight to the server dialog. Closing it leads to a
// message box, and after that to an end request with status 2; progress stays at 30, so the
// connect step at 40 is never reported.
void TestStartup::cancelledServerDialogEndsStartUp() {
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, u"0"_s);
    QString shown;
    ModalScript script;
    script.on<TfmServerCon>([](TfmServerCon& d) { QTest::mouseClick(d.imgClose, Qt::LeftButton); })
        .on<TfmMsgBox>([&](TfmMsgBox& box) {
            shown = box.lbMsgBox->text();
            box.btnOKClick();
        });
    TfmDidMain main([this](const QString& p) { FPercents << p; });
    FormCreate(main);

    QVERIFY(script.finished());
    QCOMPARE(shown, QString::fromUtf8("메인서버 연결취소\r\n프로그램을 종료합니다."));
    QVERIFY(!main.FStarting);
    QVERIFY(EndRequest::filed());
    QCOMPARE(EndRequest::exitStatus(), 2);
    QCOMPARE(FPercents.last(), QStringLiteral("30"));
    QCOMPARE(iniValue(folder() + u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s), QString());
    QVERIFY(!DM->dbSvr.connected());
    // Cancelling is the operator's choice and no error, so not even the log folder is created.
    QVERIFY(!QDir(folder() + u"NUMORA_Errlog"_s).exists());
    // A start-up that ended early never starts the board.
    main.FormShow();
    QVERIFY(!main.Timer1.isActive());
}

// The stored address names a port on which nothing listens. A stored address leads directly to the
// connect step, so its failure shows at 40 and is answered by a message box.
void TestStartup::failedConnectionEndsStartUp() {
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, u"1"_s);
    writeIni(u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s,
             QStringLiteral("127.0.0.1/%1").arg(ClosedPort()));
    QString shown;
    ModalScript script;
    script.on<TfmMsgBox>([&](TfmMsgBox& box) {
        shown = box.lbMsgBox->text();
        box.btnOKClick();
    });
    TfmDidMain main([this](const QString& p) { FPercents << p; });
    FormCreate(main);

    QCOMPARE(shown,
             QString::fromUtf8("데이터베이스 연결실패\r\nConfig.ini 서버IP(SERVER_IP_NAME)를 "
                               "확인하세요."));
    QVERIFY(!main.FStarting);
    // A refused connection names the network request, yet start-up ends with 2, not 3.
    QCOMPARE(EndRequest::exitStatus(), 2);
    QCOMPARE(FPercents.last(), QStringLiteral("40"));
    const QList<QByteArray> logs = ErrorLogs(folder());
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().contains("network request to host"));
}

// Three settings are bad in different ways: a colour that does not parse, a picture that does not
// load and a size with a unit. None of them may stop the layout.
void TestStartup::badLayoutValuesAreReportedAndTheLayoutFinishes() {
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, u"0"_s);
    writeIni(u"Option.Ini"_s, u"DID"_s, u"TITLE_FONT_COLOR"_s, u"$00FF00"_s);
    writeIni(u"Option.Ini"_s, u"DID"_s, u"TITLE_LOGO"_s, u"logo.png"_s);
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DOWN_FONT_SIZE"_s, u"30pt"_s);
    writeIni(u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s, FServer.host());
    QFile logo(folder() + u"logo.png"_s);
    QVERIFY(logo.open(QIODevice::WriteOnly));
    // The file exists but holds no picture, so loading fails on its content and not because the
    // file cannot be found.
    logo.write("x");
    logo.close();
    QStringList shown;
    ModalScript script;
    script.on<QMessageBox>([&](QMessageBox& box) {
        shown << box.text();
        box.accept();
    });
    TfmDidMain main([this](const QString& p) { FPercents << p; });
    FormCreate(main);

    // All three complaints arrive in a single box, joined by line breaks in the order they arose.
    // Three separate boxes would give a list of three and fail the comparison.
    const QString message = QStringLiteral("'$00FF00' is not a valid integer value\n"
                                           "Cannot load the picture file 'logo.png'\n"
                                           "'30pt' is not a valid integer value");
    QCOMPARE(shown, QStringList{message});
    // The layout went to its end with the defaults in place of the bad values.
    QCOMPARE(FPercents.last(), QStringLiteral("100"));
    QCOMPARE(main.lbTop->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QCOMPARE(main.lbDown->text(), QStringLiteral("영수증 상단의 주문번호를 확인하세요"));
    // At 96 dots per inch, 30 points are 30 * 96 / 72 = 40 pixels.
    QCOMPARE(main.lbDown->font().pixelSize(), 40); // 30 points
    QVERIFY(main.imgLogo->pixmap().isNull());
    QCOMPARE(main.label(QStringLiteral("lbOrder06"))->geometry(), QRect(734, 600, 734, 300));
    QVERIFY(main.FStarting);
    // Unlike a failed connection, bad layout values leave the board running; they are shown and
    // logged, nothing more.
    QVERIFY(!EndRequest::filed());
    const QList<QByteArray> logs = ErrorLogs(folder());
    QCOMPARE(logs.size(), 1);
    QVERIFY(logs.first().contains("'30pt' is not a valid integer value"));
}

// Runs the dialog by itself, without FormCreate, through one refused try and a cancel.
void TestStartup::serverDialogStaysOpenAfterRefusal() {
    // The server answers but knows no database under that name.
    const QString entry = QStringLiteral(" ") + FServer.host() + QStringLiteral(":missing");
    int boxes = 0;
    bool reentered = false;
    TfmServerCon dialog;
    // The handlers take turns: the first types and connects, the second answers the error box, the
    // third returns to the dialog. The third carries a condition and waits until fmMsgBox is null,
    // because the dialog is still open behind the box and would otherwise be served too early.
    ModalScript script;
    script
        .on<TfmServerCon>([&](TfmServerCon& d) {
            d.edServerIP->setText(entry);
            d.imgConnectClick();
        })
        .on<TfmMsgBox>([&](TfmMsgBox& box) {
            ++boxes;
            QCOMPARE(box.lbMsgBox->text(),
                     QString::fromUtf8("메인서버 연결실패!!\r\nIP를 확인하세요."));
            // A click while the test is still under way starts no second test.
            reentered = dialog.connecting();
            dialog.imgConnectClick();
            box.btnOKClick();
        })
        .on<TfmServerCon>(
            [&](TfmServerCon& d) {
                // The text stays exactly as typed, leading blank included, so that the operator
                // can correct it.
                QCOMPARE(d.edServerIP->text(), entry);
                d.imgCloseClick();
            },
            [] { return fmMsgBox == nullptr; });
    QCOMPARE(EndRequest::runModal(dialog, Unattended::Waits), 2);
    QCOMPARE(boxes, 1);
    QVERIFY(reentered);
    QVERIFY(!DM->dbSvr.connected());
    QVERIFY(!EndRequest::filed());
}

// The counterpart to the refusal above: here nothing answers at the port, and the box is left by
// its close button. No handler touches the dialog afterwards, so it can only return because the
// end request closes it. The result 2 is the same as for a cancel, which is why filed() is checked
// as well.
void TestStartup::serverDialogUnreachableHostEndsProgram() {
    TfmServerCon dialog;
    ModalScript script;
    script
        .on<TfmServerCon>([](TfmServerCon& d) {
            d.edServerIP->setText(QStringLiteral("127.0.0.1/%1").arg(ClosedPort()));
            d.imgConnectClick();
        })
        .on<TfmMsgBox>([](TfmMsgBox& box) { box.btnCloseClick(); });
    // The end request closes the dialog as cancelled; no second try.
    QCOMPARE(EndRequest::runModal(dialog, Unattended::Waits), 2);
    QVERIFY(EndRequest::filed());
    QVERIFY(!DM->dbSvr.connected());
}

// Layout and address are stored, so FormCreate runs through without a dialog. The exit question is
// then asked twice, first declined and then accepted.
void TestStartup::exitQuestion() {
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, u"1"_s);
    writeIni(u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s, FServer.host());
    TfmDidMain main;
    FormCreate(main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    ModalScript closeAnswer;
    closeAnswer.on<TfmMsgBox>([](TfmMsgBox& box) { box.btnCloseClick(); });
    main.imgLogoDblClick();
    QVERIFY(main.isVisible());
    // Declining must leave the board as it was: visible, timer running and no end filed.
    QVERIFY(main.Timer1.isActive());
    QVERIFY(!EndRequest::filed());

    ModalScript okAnswer;
    // The key goes to the box itself and not to a button, so this also checks that Return means
    // yes.
    okAnswer.on<TfmMsgBox>([](TfmMsgBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    main.imgLogoDblClick();
    QVERIFY(!main.isVisible());
    QVERIFY(!main.Timer1.isActive());
    QVERIFY(!DM->dbSvr.connected());
    QVERIFY(EndRequest::filed());
    // An end the operator asked for has status 0, unlike the 2 of a start-up that could not go on.
    QCOMPARE(EndRequest::exitStatus(), 0);
}

// An unattended box closes by itself, but the two first-start dialogs ask
// for what only a person can answer: they wait.
void TestStartup::startUpDialogsWaitForTheOperator() {
    qputenv("NUMORA_BOX_TIMEOUT", "1");
    // Removes the variable even when a check returns early; otherwise the boxes of later tests
    // would inherit the timeout.
    const auto unset = qScopeGuard([] { qunsetenv("NUMORA_BOX_TIMEOUT"); });
    // One clock serves both conditions. The layout dialog is answered after 1500 ms and the server
    // dialog after 3000 ms, so each stays open for about a second and a half with nobody at it.
    QElapsedTimer open;
    open.start();
    ModalScript script;
    script
        .on<TfmDisplaySelect>(
            [](TfmDisplaySelect& d) { QTest::mouseClick(d.Image2, Qt::LeftButton); },
            [&] { return open.elapsed() > 1500; })
        .on<TfmServerCon>(
            [&](TfmServerCon& d) {
                d.edServerIP->setText(FServer.host());
                QTest::keyClick(d.edServerIP, Qt::Key_Return);
            },
            [&] { return open.elapsed() > 3000; });
    TfmDidMain main([this](const QString& p) { FPercents << p; });
    FormCreate(main);

    QVERIFY(script.finished());
    QVERIFY(main.FStarting);
    QCOMPARE(main.FDisplaySetting(), 1);
    QCOMPARE(iniValue(folder() + u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s),
             FServer.host());
}

// A stop signal while the layout dialog is open closes it as cancelled; the
// cancelled dialog is no choice, so nothing is stored and nothing more runs.
void TestStartup::stopDuringLayoutDialogStoresNothing() {
    ModalScript script;
    // The dialog itself is not touched: filing the request has to be enough to close it.
    script.on<TfmDisplaySelect>([](TfmDisplaySelect&) { EndRequest::file(0); });
    TfmDidMain main([this](const QString& p) { FPercents << p; });
    FormCreate(main);

    QVERIFY(script.finished());
    QVERIFY(!main.FStarting);
    // The status filed by the signal is kept; the cancelled dialog does not turn it into 2.
    QCOMPARE(EndRequest::exitStatus(), 0);
    // Escape in the same dialog stores "0". Here the value must stay empty, so that the next start
    // asks again.
    QCOMPARE(iniValue(folder() + u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s), QString());
    QCOMPARE(FPercents.last(), QStringLiteral("28"));
    QVERIFY(!DM->dbSvr.connected());
}

// Not only a database error: memory that runs out while connecting is
// reported the same way, and start-up ends as after a refused connection.
void TestStartup::connectStepReportsAnyFailure() {
    writeIni(u"Option.Ini"_s, u"DID"_s, u"DISPLAY_SETTING"_s, u"1"_s);
    writeIni(u"Config.Ini"_s, u"SERVER"_s, u"SERVER_IP_NAME"_s, FServer.host());
    QString shown;
    ModalScript script;
    script.on<TfmMsgBox>([&](TfmMsgBox& box) {
        shown = box.lbMsgBox->text();
        box.btnOKClick();
    });
    // Ends the forced failures however the test is left, so that none can strike a later test.
    const auto reset = qScopeGuard([] { numora::test::StopFailingAllocations(); });
    // Start-up calls this itself right before it connects, which makes it the place to arm the
    // failure. The text is appended first, because appending may allocate and would use up the
    // failure meant for the connect step.
    TfmDidMain main([this](const QString& p) {
        FPercents << p;
        if (p == QStringLiteral("40"))
            numora::test::FailNextAllocationHere(); // the connect step's first
    });
    FormCreate(main);

    QCOMPARE(shown,
             QString::fromUtf8("데이터베이스 연결실패\r\nConfig.ini 서버IP(SERVER_IP_NAME)를 "
                               "확인하세요."));
    QVERIFY(!main.FStarting);
    QVERIFY(EndRequest::filed());
    QVERIFY(!DM->dbSvr.connected());
    const QList<QByteArray> logs = ErrorLogs(folder());
    QCOMPARE(logs.size(), 1);
    // The operator sees the same text as for a refused connection; only the log tells the real
    // cause.
    QVERIFY(logs.first().contains("std::bad_alloc"));
}

// A failure of any kind leaves the dialog open and ready for the next try.
void TestStartup::serverDialogReportsAnyFailure() {
    const QString entry = FServer.host();
    int boxes = 0;
    TfmServerCon dialog;
    ModalScript script;
    script
        .on<TfmServerCon>([&](TfmServerCon& d) {
            d.edServerIP->setText(entry);
            // Aimed at a thread that does not exist yet, so allocations of the GUI thread, such as
            // those for the click, do not use it up.
            numora::test::FailFirstAllocationOfNewThread(); // the connecting thread's
            d.imgConnectClick();
        })
        .on<TfmMsgBox>([&](TfmMsgBox& box) {
            ++boxes;
            QCOMPARE(box.lbMsgBox->text(),
                     QString::fromUtf8("메인서버 연결실패!!\r\nIP를 확인하세요."));
            box.btnOKClick();
        })
        .on<TfmServerCon>(
            [&](TfmServerCon& d) {
                // The flag must be cleared after the failure. If it stayed set, the next click
                // would be ignored as a repeated one and the dialog could never connect.
                QVERIFY(!d.connecting());
                QCOMPARE(d.edServerIP->text(), entry);
                d.imgConnectClick();
            },
            [] { return fmMsgBox == nullptr; });
    const auto reset = qScopeGuard([] { numora::test::StopFailingAllocations(); });
    // The second try succeeds, so the dialog returns 1; 2 would mean cancelled.
    QCOMPARE(EndRequest::runModal(dialog, Unattended::Waits), 1);
    QCOMPARE(boxes, 1);
    QVERIFY(DM->dbSvr.connected());
    QVERIFY(!EndRequest::filed());
}

void TestStartup::unusableCodePageIsRefusedBeforeAnyFile_data() {
    QTest::addColumn<QString>("codePage");
    QTest::newRow("unknown name") << "NO-SUCH-PAGE";
    // This name is known, but the encoding takes two bytes for each ASCII letter: "A" becomes 0x41
    // and a zero byte.
    QTest::newRow("ASCII not kept as it is") << "UTF-16";
}

// Through such a code page every text would convert to nothing: the program
// says why on standard error and ends with status 4 before any file exists.
void TestStartup::unusableCodePageIsRefusedBeforeAnyFile() {
    QFETCH(QString, codePage);
    // The refusal ends the whole program, so it is watched from outside in a child process that
    // needs no display.
    BoardRun board(QStringLiteral("offscreen"));
    board.setVariable(QStringLiteral("NUMORA_CODEPAGE"), codePage);
    // Merged channels would leave nothing to read from standard error below.
    board.setProcessChannelMode(QProcess::SeparateChannels);
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QVERIFY(board.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 4);
    const QByteArray said = board.readAllStandardError();
    QVERIFY2(said.contains("NUMORA_CODEPAGE") && said.contains(codePage.toLatin1()),
             said.constData());
    // Nothing but the entry NUMORA may be in the folder: no ini file and no log.
    QCOMPARE(FolderContents(board.folder()), QStringList{QStringLiteral("NUMORA")});
}

// On a terminal a diagnostic says its category; on the journal's stream, named
// by the service manager in JOURNAL_STREAM, it also carries its priority.
void TestStartup::diagnosticsCarryCategoryAndPriority_data() {
    QTest::addColumn<bool>("journal");
    QTest::addColumn<QByteArray>("line");
    // Only the start of the output is given, as the message goes on after it. The number in the
    // second row is the priority prefix the journal understands, 2 for critical.
    QTest::newRow("console") << false << QByteArray("numora.settings: NUMORA_CODEPAGE names");
    QTest::newRow("journal") << true << QByteArray("<2>numora.settings: NUMORA_CODEPAGE names");
}

void TestStartup::diagnosticsCarryCategoryAndPriority() {
    QFETCH(bool, journal);
    QFETCH(QByteArray, line);
    BoardRun board(QStringLiteral("offscreen"));
    // An unknown code page is a quick way to make the board write one diagnostic and stop.
    board.setVariable(QStringLiteral("NUMORA_CODEPAGE"), QStringLiteral("no-such-page"));
    const QTemporaryDir outside;
    const QString said = outside.filePath(QStringLiteral("stderr"));
    // The file must exist before the launch, because its device and inode go into the child's
    // environment.
    QVERIFY(QFile(said).open(QIODevice::WriteOnly));
    struct stat file = {};
    QCOMPARE(::stat(QFile::encodeName(said).constData(), &file), 0);
    // The journal's stream is recognised by device and inode, written as two decimal numbers with
    // a colon, for instance 2049:131. Naming the file that receives standard error makes it pass
    // for the journal; the console row gives an empty text.
    board.setVariable(QStringLiteral("JOURNAL_STREAM"),
                      journal ? QStringLiteral("%1:%2").arg(file.st_dev).arg(file.st_ino)
                              : QString());
    board.setProcessChannelMode(QProcess::SeparateChannels);
    // Opening the existing file by its path keeps its inode, so the child's standard error is the
    // very file named in the variable.
    board.setStandardErrorFile(said, QIODevice::Append);
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QVERIFY(board.waitForFinished(20000));
    QCOMPARE(board.exitCode(), 4);
    QFile output(said);
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QByteArray text = output.readAll();
    QVERIFY2(text.startsWith(line), text.constData());
}

// A fatal end is the board's crisis, not the machine's: the journal would
// send priority 0 (emergency) to every terminal.
void TestStartup::fatalMessageIsCriticalInTheJournal() {
    const QTemporaryDir outside;
    const QByteArray said = QFile::encodeName(outside.filePath(QStringLiteral("stderr")));
    // qFatal aborts the process, so it runs in a forked child while the parent only waits and
    // reads.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The abort is intended and should leave no core dump behind.
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const int file = ::open(said.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        struct stat opened = {};
        // A failed set-up leaves with _exit, which skips the exit handlers and buffered output
        // copied from the parent. It counts as a normal end, so the parent's check for a signal
        // fails and prints the wait status, 100 * 256 = 25600.
        if (file < 0 || ::dup2(file, STDERR_FILENO) < 0 || ::fstat(file, &opened) != 0)
            ::_exit(100);
        ::setenv("JOURNAL_STREAM",
                 QByteArray::number(static_cast<qulonglong>(opened.st_dev))
                     .append(':')
                     .append(QByteArray::number(static_cast<qulonglong>(opened.st_ino)))
                     .constData(),
                 1);
        // Comes after the redirection and the variable, so that both are in place when the logging
        // is installed.
        InstallJournalLogging();
        ::signal(SIGABRT, SIG_DFL); // not the test's own crash report
        qFatal("the board cannot go on");
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Only death by a signal passes; a child that returned from qFatal or left early does not.
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QFile output(QFile::decodeName(said));
    QVERIFY(output.open(QIODevice::ReadOnly));
    // The whole file is compared, so the message must appear once, with its priority, without a
    // category and with nothing after it.
    QCOMPARE(output.readAll(), QByteArray("<2>the board cannot go on\n"));
}

// For the restart for the chosen layout the listening thread blocks the stop
// signals up to execv. One that another thread (started by a library) takes
// meanwhile must stay pending for the listening thread, and so through execv,
// not be noted in the pipe that execv closes.
void TestStartup::stopSignalOfAnotherThreadWaitsForTheListener() {
    StopSignals stops;
    QSignalSpy taken(&stops, &StopSignals::stopRequested);
    // Blocks the stop signals in this thread, which plays the listener, and keeps the old mask for
    // the end of the test.
    const sigset_t before = StopSignals::block();
    // A new thread inherits the blocked mask, so it has to unblock SIGTERM before it can take one.
    // tgkill sends the signal to this very thread; a signal to the process could go to any thread
    // that lets it through.
    std::thread other([] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
        ::tgkill(::getpid(), ::gettid(), SIGTERM);
    });
    // A thread that signals itself with the signal unblocked has it delivered before the call
    // returns, so after the join the handler has run.
    other.join();
    // Had the other thread's signal been noted in the pipe, this call would report it and the
    // count below would be 1.
    StopSignals::takePending();
    QCOMPARE(taken.count(), 0);
    sigset_t pending;
    QCOMPARE(::sigpending(&pending), 0);
    // Pending signals cover those sent to this thread and to the process. Finding SIGTERM among
    // them shows that it was passed on and not lost.
    QVERIFY(sigismember(&pending, SIGTERM));
    StopSignals::restoreMask(before);
    // Lifting the block delivers the signal, but the report needs the event loop, so the count is
    // polled while events are processed. Exactly one report may come.
    QTRY_COMPARE(taken.count(), 1);
    QCOMPARE(taken.first().first().toInt(), SIGTERM);
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
