/*
 * Checks ReadDidOptions and LoadSaleDate against a real test database: rows go in as SQL, the
 * function under test runs, and its results are compared. Option reads leave two results, the
 * global DidOptions table and the colours of number labels reached through a lookup function, so a
 * test looks at both. DidOptions outlives a single test and is therefore cleared before and after
 * each one. Failure cases rename or retype columns to make a statement fail, script the message
 * boxes that follow, and restore the schema before checking anything.
 */
#include "board/BoardOptions.h"
#include "board/LabelStyle.h"
#include "data/TDM.h"
#include "messages/TfmMsgBox.h"
#include "support/ModalScript.h"
#include "support/PosData.h"
#include "support/PosTestBed.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

namespace {

// Colours are plain numbers with red in the lowest byte: 255 is red, 255 * 256 = 65280 green and
// 255 * 65536 = 16711680 blue.
constexpr qint32 kWhite = 16777215;
constexpr qint32 kRed = 255;
constexpr qint32 kGreen = 65280;
constexpr qint32 kBlue = 16711680;

const QString kPc = QStringLiteral("COUNTER-PC");

// The eleven number labels, all blue to begin with.
struct NumberLabels {
    // Blue is a colour no test expects after a read, so a label that the read failed to touch
    // shows up as a mismatch.
    NumberLabels() {
        for (int n = 1; n <= 6; ++n)
            add(QStringLiteral("lbOrder0%1").arg(n));
        for (int n = 1; n <= 5; ++n)
            add(QStringLiteral("lbReady0%1").arg(n));
    }
    void add(const QString& name) {
        auto* label = new QLabel(&widget);
        label->setObjectName(name);
        SetFontColor(*label, kBlue);
    }
    // The returned function captures this, so it must not be used after the NumberLabels object is
    // gone. An unknown name gives null.
    LabelLookup lookup() {
        return [this](const QString& name) { return widget.findChild<QLabel*>(name); };
    }
    qint32 color(const QString& name) const { return FontColor(*widget.findChild<QLabel*>(name)); }
    // Colour of the newest ready number, of the other ready ones, of the preparing ones.
    QList<qint32> colors() const {
        QList<qint32> others;
        for (int n = 2; n <= 6; ++n)
            others << color(QStringLiteral("lbOrder0%1").arg(n));
        for (int n = 1; n <= 5; ++n)
            others << color(QStringLiteral("lbReady0%1").arg(n));
        // Looks for two neighbours that differ. One such pair means the ten labels are not all
        // alike, and both group colours become -1, even when each group is uniform in itself.
        if (std::adjacent_find(others.begin(), others.end(), std::not_equal_to<>()) != others.end())
            return {color(QStringLiteral("lbOrder01")), -1, -1};
        // Index 0 is lbOrder02. The five lbOrder entries fill 0 to 4, so index 5 is lbReady01.
        return {color(QStringLiteral("lbOrder01")), others[0], others[5]};
    }
    QWidget widget;
};

} // namespace

// QtTest runs init and cleanup around every test and every data row, but initTestCase only once;
// the database server is therefore started once and opened afresh for each row.
class TestBoardOptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readOptions_data();
    void readOptions();
    void switchingColourOffTurnsNumbersWhite();
    void saleDate_data();
    void saleDate();
    void failures();
    void failurePartWayKeepsWhatWasRead();

private:
    void exec(const QStringList& statements) { FBed.exec(statements); }

    PosTestBed FBed;
    // Lives from init to cleanup, so one test's boxes are not counted against the next.
    std::unique_ptr<UnexpectedBoxes> FBoxes;
};

void TestBoardOptions::initTestCase() {
    const QString error = FBed.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBoardOptions::init() {
    FBed.open(QStringLiteral("test_board_options"));
    DidOptions.clear();
    FBoxes = std::make_unique<UnexpectedBoxes>();
}

void TestBoardOptions::cleanup() {
    FBed.close();
    DidOptions.clear();
    // Taken before the reset, which destroys the list's owner. The checks come last because a
    // failing QVERIFY returns at once and would skip the clean-up after it.
    const QStringList unexpected = FBoxes->take();
    FBoxes.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(u"unexpected box: "_s + unexpected.join(u" | "_s)));
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestBoardOptions::readOptions_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("computerName");
    QTest::addColumn<QString>("used");         // "1" per option 1000..1004 that is on
    QTest::addColumn<QList<qint32>>("colors"); // newest ready, other ready, preparing (-1 mixed)
    QTest::addColumn<QString>("station");
    QTest::addColumn<int>("blinkSeconds");

    const QString longName = QStringLiteral("PC-") + QString(57, u'x'); // 60 characters
    QTest::newRow("no rows: all off, all white")
        << QStringList{} << kPc << "00000" << QList<qint32>{kWhite, kWhite, kWhite} << "" << 0;
    // With 1002 off, the newest number takes the colour of 1001 like the others; when both are on,
    // 1002 wins for lbOrder01 alone.
    QTest::newRow("1001 red, 1002 off: all red")
        << QStringList{OptionRow(1001, kPc, 0, u"255"_s)} << kPc << u"01000"_s
        << QList<qint32>{kRed, kRed, kRed} << "" << 0;
    QTest::newRow("1001 off, 1002 green: newest green")
        << QStringList{OptionRow(1002, kPc, 0, u"65280"_s)} << kPc << u"00100"_s
        << QList<qint32>{kGreen, kWhite, kWhite} << "" << 0;
    QTest::newRow("1001 red, 1002 green")
        << QStringList{OptionRow(1001, kPc, 0, u"255"_s), OptionRow(1002, kPc, 0, u"65280"_s)}
        << kPc << "01100" << QList<qint32>{kGreen, kRed, kRed} << "" << 0;
    // The option still counts as on: only its colour falls back to white.
    QTest::newRow("1001 not a number: white")
        << QStringList{OptionRow(1001, kPc, 0, u"red"_s)} << kPc << u"01000"_s
        << QList<qint32>{kWhite, kWhite, kWhite} << "" << 0;
    QTest::newRow("station and blink")
        << QStringList{OptionRow(1000, kPc, 0, u"전체 ALL"_s), OptionRow(1003, kPc, 0, u""_s),
                       OptionRow(1004, kPc, 3, u""_s)}
        << kPc << "10011" << QList<qint32>{kWhite, kWhite, kWhite} << "전체 ALL" << 3;
    // Near misses on both keys: COUNTER-PC2 starts with the right name, 10010 starts with 1001,
    // and 999 and 1005 lie just outside 1000 to 1004. A prefix or open-ended match would switch
    // something on.
    QTest::newRow("other PCs and other option numbers")
        << QStringList{OptionRow(1001, u"OTHER-PC"_s, 0, u"255"_s),
                       OptionRow(1000, u"COUNTER-PC2"_s, 0, u"K1"_s),
                       OptionRow(999, kPc, 0, u"255"_s), OptionRow(1005, kPc, 0, u"255"_s),
                       OptionRow(10010, kPc, 0, u"255"_s)}
        << kPc << "00000" << QList<qint32>{kWhite, kWhite, kWhite} << "" << 0;
    // The row is stored under 50 characters and read with all 60, so the name has to be cut before
    // it is compared.
    QTest::newRow("long computer name: first 50 characters")
        << QStringList{OptionRow(1000, longName.left(50), 0, u"K1"_s)} << longName << u"10000"_s
        << QList<qint32>{kWhite, kWhite, kWhite} << "K1" << 0;
    QTest::newRow("quote in the computer name")
        << QStringList{OptionRow(1000, u"O'NEIL-PC"_s, 0, u"K'2"_s)} << u"O'NEIL-PC"_s << "10000"
        << QList<qint32>{kWhite, kWhite, kWhite} << "K'2" << 0;
}

void TestBoardOptions::readOptions() {
    QFETCH(QStringList, rows);
    QFETCH(QString, computerName);
    QFETCH(QString, used);
    QFETCH(QList<qint32>, colors);
    QFETCH(QString, station);
    QFETCH(int, blinkSeconds);
    exec(rows);
    // Stale entries from an earlier read are replaced.
    for (int n = DidOptionTable::First; n <= DidOptionTable::Last; ++n)
        DidOptions[n] = {true, 7, QStringLiteral("stale")};

    NumberLabels labels;
    ReadDidOptions(DM->dbSvr, computerName, labels.lookup());

    QString seen;
    for (int n = DidOptionTable::First; n <= DidOptionTable::Last; ++n)
        seen += DidOptions[n].OptUse ? u'1' : u'0';
    // One digit per option in number order: rows for 1001 and 1002 alone give 01100.
    QCOMPARE(seen, used);
    QCOMPARE(labels.colors(), colors);
    QCOMPARE(DidOptions[OptMainKds].OptValueStr, station);
    QCOMPARE(DidOptions[OptBlinkLastOrder].OptValueInt, blinkSeconds);
    for (int n = DidOptionTable::First; n <= DidOptionTable::Last; ++n)
        if (!DidOptions[n].OptUse)
            QCOMPARE(DidOptions[n].OptValueStr, QString());
}

void TestBoardOptions::switchingColourOffTurnsNumbersWhite() {
    exec({OptionRow(1001, kPc, 0, u"255"_s)});
    NumberLabels labels;
    ReadDidOptions(DM->dbSvr, kPc, labels.lookup());
    QCOMPARE(labels.colors(), (QList<qint32>{kRed, kRed, kRed}));
    // With no rows left every option is off. The second read must actively paint white, or the
    // labels would stay red.
    exec({QStringLiteral("delete from SS_Option_KDS")});
    ReadDidOptions(DM->dbSvr, kPc, labels.lookup());
    QCOMPARE(labels.colors(), (QList<qint32>{kWhite, kWhite, kWhite}));
}

void TestBoardOptions::saleDate_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty register") << QStringList{} << "";
    // 20240109 is the largest date of all, but its second argument "2" differs from the default of
    // the other two rows and rules it out.
    QTest::newRow("largest open date")
        << QStringList{RegisterRow(u"20240101"_s), RegisterRow(u"20240105"_s),
                       RegisterRow(u"20240109"_s, u"2"_s)}
        << "20240105";
}

void TestBoardOptions::saleDate() {
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    exec(rows);
    int boxes = 0;
    ModalScript script;
    script.on<TfmMsgBox>([&boxes](TfmMsgBox& box) {
        ++boxes;
        box.btnOKClick();
    });
    QCOMPARE(LoadSaleDate(DM->dbSvr), expected);
    // An empty register is an ordinary result: an empty date without a box. A failed read also
    // gives an empty date, so only the box tells them apart.
    QCOMPARE(boxes, 0);
}

void TestBoardOptions::failures() {
    exec({OptionRow(1001, kPc, 0, u"255"_s), RegisterRow(u"20240105"_s)});
    NumberLabels labels;
    ReadDidOptions(DM->dbSvr, kPc, labels.lookup());

    exec({QStringLiteral("alter table SS_Option_KDS alter column Op_Value_Str to broken"),
          QStringLiteral("alter table oc_register alter column oc_gb to broken")});
    QStringList shown;
    ModalScript script;
    // One handler per expected box, used in the order the boxes appear: first the options, then
    // the date.
    script.on<TfmMsgBox>([&shown](TfmMsgBox& box) {
        shown << box.lbMsgBox->text();
        box.btnOKClick();
    });
    script.on<TfmMsgBox>([&shown](TfmMsgBox& box) {
        shown << box.lbMsgBox->text();
        box.btnOKClick();
    });
    ReadDidOptions(DM->dbSvr, kPc, labels.lookup());
    const QString date = LoadSaleDate(DM->dbSvr);
    // Renamed back before the first check, since a failing check would leave the function with the
    // columns still broken.
    exec({QStringLiteral("alter table SS_Option_KDS alter column broken to Op_Value_Str"),
          QStringLiteral("alter table oc_register alter column broken to oc_gb")});

    QCOMPARE(shown, (QStringList{u"[ERROR]DID 옵션 리딩실패"_s, u"[ERROR] OpenDate"_s}));
    QVERIFY(date.isEmpty());
    // The cache and the colours stay as the last successful read left them.
    QVERIFY(DidOptions[OptOrderColor].OptUse);
    QCOMPARE(labels.colors(), (QList<qint32>{kRed, kRed, kRed}));
}

// A site whose Op_Value_Int holds text: the read fails at option 1003, after
// 1000 to 1002 have been taken over; 1003 and 1004 keep what they had.
void TestBoardOptions::failurePartWayKeepsWhatWasRead() {
    exec({QStringLiteral("alter table SS_Option_KDS alter column Op_Value_Int to Op_Value_Kept"),
          QStringLiteral("alter table SS_Option_KDS add Op_Value_Int varchar(20)")});
    // The order of the updates matters: the first sets '5' on every row, the second then spoils
    // 1003 alone. Run the other way round, '5' would overwrite 'five' and nothing would fail.
    exec({OptionRow(1000, kPc, 0, u"K1"_s), OptionRow(1001, kPc, 0, u"255"_s),
          OptionRow(1003, kPc, 0, u""_s), OptionRow(1004, kPc, 0, u""_s),
          QStringLiteral("update SS_Option_KDS set Op_Value_Int = '5'"),
          QStringLiteral("update SS_Option_KDS set Op_Value_Int = 'five' where Op_Idx = '1003'")});
    // Seeds that tell the outcomes apart: 1000 is replaced from its row, 1002 has no row and must
    // be switched off, and 1003 and 1004 keep 7 and 8, values that no row supplies.
    DidOptions[OptMainKds] = {true, 1, QStringLiteral("old")};
    DidOptions[OptLastOrderColor] = {true, 65280, QStringLiteral("65280")};
    DidOptions[OptUseWaitNo] = {false, 7, QStringLiteral("old")};
    DidOptions[OptBlinkLastOrder] = {false, 8, QStringLiteral("old")};
    QString shown;
    ModalScript script;
    script.on<TfmMsgBox>([&](TfmMsgBox& box) {
        shown = box.lbMsgBox->text();
        box.btnOKClick();
    });
    NumberLabels labels;
    ReadDidOptions(DM->dbSvr, kPc, labels.lookup());
    // The text column has to go first, because its name must be free before the kept column can
    // take it back.
    exec({QStringLiteral("alter table SS_Option_KDS drop Op_Value_Int"),
          QStringLiteral("alter table SS_Option_KDS alter column Op_Value_Kept to Op_Value_Int")});

    QCOMPARE(shown, QStringLiteral("[ERROR]DID 옵션 리딩실패"));
    // Indexed by option number minus First. 1004 has a readable row yet stays old, because reading
    // stops at 1003.
    const TDIDOpt expected[] = {{true, 5, u"K1"_s},
                                {true, 5, u"255"_s},
                                {false, 0, u""_s},
                                {false, 7, u"old"_s},
                                {false, 8, u"old"_s}};
    for (int n = DidOptionTable::First; n <= DidOptionTable::Last; ++n) {
        const TDIDOpt& entry = DidOptions[n];
        const TDIDOpt& want = expected[n - DidOptionTable::First];
        QCOMPARE(entry.OptUse, want.OptUse);
        QCOMPARE(entry.OptValueInt, want.OptValueInt);
        QCOMPARE(entry.OptValueStr, want.OptValueStr);
    }
    // Option 1001 coloured every number; 1002 is off, so the newest keeps red.
    QCOMPARE(labels.colors(), (QList<qint32>{kRed, kRed, kRed}));
}

QTEST_MAIN(TestBoardOptions)
#include "test_board_options.moc"
