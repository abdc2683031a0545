/*
 * Drives the colour picker and the station picker as a user would and checks what they show and
 * hand back. ModalScript queues steps that run while a picker's exec() blocks: they click its
 * controls, or answer a box or dialog over it, and note what they see; the test compares the notes
 * once exec() has returned. init() opens the test database and clears the ScreenContext, and
 * cleanup() clears and closes them again, so the pickers lie over a board in layout() alone. The
 * two failure tests change the table SS_Etc_Option and put it back before they compare anything.
 */
#include "data/TDM.h"
#include "messages/TfmMsgBox.h"
#include "platform/text/Text.h"
#include "settings/TfmFontColor.h"
#include "settings/TfmOP0.h"
#include "support/ModalScript.h"
#include "support/PosData.h"
#include "support/PosTestBed.h"
#include "ui/Clickable.h"
#include "ui/OverlayArtwork.h"
#include "ui/ScreenContext.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

namespace {

// Colours are integers with red in the lowest byte, then green, then blue: 0x0000FF is red, and
// 0xFF0000 shifted right by 16 leaves 0xFF for blue. Qt's own QRgb has red and blue the other way
// round.
constexpr qint32 kWhite = 0xFFFFFF;
constexpr qint32 kRed = 0x0000FF;
constexpr qint32 kBlue = 0xFF0000;

QString StationRow(const QString& title, const QString& note) {
    // Both values go into one arg() call, so a "%2" inside a title stays text and is not replaced
    // by the note.
    return QStringLiteral("insert into SS_Etc_Option (Title, Note) values (%1, %2)")
        .arg(QuotedStr(title), QuotedStr(note));
}

// A white board of the layout's size that the pickers lie over.
struct Board {
    explicit Board(int displaySetting) {
        window.setFixedSize(displaySetting == 0 ? QSize(1920, 1080) : QSize(1024, 768));
        // A white ground makes the veil measurable: what layout() reads outside the panel is 255
        // less what the veil took.
        window.setAutoFillBackground(true);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.show();
        ScreenContext::set(&window, displaySetting);
    }
    QWidget window;
};

} // namespace

class TestSettingsPickers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void colourPicker_data();
    void colourPicker();
    void stationList_data();
    void stationList();
    void stationListFailure();
    void stationListFailsAfterSomeRows();

private:
    void exec(const QStringList& statements) { FBed.exec(statements); }

    PosTestBed FBed;
};

void TestSettingsPickers::initTestCase() {
    // start() answers with an error text, empty on success. A failure here makes Qt Test skip the
    // test functions and report the text.
    const QString error = FBed.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestSettingsPickers::init() {
    FBed.open(QStringLiteral("test_settings_pickers"));
    ScreenContext::clear();
}

void TestSettingsPickers::cleanup() {
    ScreenContext::clear();
    FBed.close();
    // Deferred deletions need the event loop, so this polls instead of looking once. A window left
    // over fails the test that made it, not a later one.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestSettingsPickers::layout_data() {
    QTest::addColumn<bool>("station");
    QTest::addColumn<int>("displaySetting");
    // Panels are centred: the colour panel is 404 x 276, so its left edge is (1920 - 404) / 2 =
    // 758 on the full board and (1024 - 404) / 2 = 310 on the compact one. Controls keep their
    // offset from the panel: 957 - 758 and 509 - 310 are both 199.
    QTest::addColumn<QRect>("panel"); // the opaque panel, corners inclusive
    QTest::addColumn<QList<QRect>>("controls");

    QTest::newRow("colour, full") << false << 0 << QRect(QPoint(758, 402), QPoint(1161, 677))
                                  << QList<QRect>{{957, 516, 123, 38},
                                                  {880, 611, 162, 54},
                                                  {1086, 417, 61, 61}};
    QTest::newRow("colour, compact")
        << false << 1 << QRect(QPoint(310, 246), QPoint(713, 521))
        << QList<QRect>{{509, 360, 123, 38}, {432, 455, 162, 54}, {638, 261, 61, 61}};
    QTest::newRow("station, full")
        << true << 0 << QRect(QPoint(680, 412), QPoint(1239, 667))
        << QList<QRect>{{838, 513, 356, 46}, {871, 588, 179, 62}, {1169, 421, 59, 59}};
    QTest::newRow("station, compact")
        << true << 1 << QRect(QPoint(232, 256), QPoint(791, 511))
        << QList<QRect>{{390, 357, 356, 46}, {423, 432, 179, 62}, {721, 265, 59, 59}};
}

void TestSettingsPickers::layout() {
    QFETCH(bool, station);
    QFETCH(int, displaySetting);
    QFETCH(QRect, panel);
    QFETCH(QList<QRect>, controls);

    Board board(displaySetting);
    // Declared after the board so that it is destroyed first. The form lies inside the board's
    // window, which would otherwise delete it as its child and leave this pointer to delete it
    // again.
    std::unique_ptr<OverlayForm> form;
    QList<QRect> seen;
    if (station) {
        auto* picker = new TfmOP0;
        form.reset(picker);
        seen = {picker->cbKDS->geometry(), picker->imgConnect->geometry(),
                picker->imgClose->geometry()};
    } else {
        auto* picker = new TfmFontColor;
        form.reset(picker);
        seen = {picker->pnlColor->geometry(), picker->imgSave->geometry(),
                picker->imgClose->geometry()};
    }
    // Compared before show(), since the constructor already settles the places.
    QCOMPARE(seen, controls);
    form->show();
    QVERIFY(form->overBoard());
    QCOMPARE(form->geometry(), board.window.rect());

    // The board shows darkened right outside the panel; the panel is opaque.
    const QImage shot = board.window.grab().toImage();
    // A veil of alpha a over white leaves 255 - a in the red channel; the tolerance of 1 absorbs
    // rounding in the blend.
    const int darkened = qRound(255 * (255 - kVeilAlpha) / 255.0);
    for (const QPoint outside :
         {panel.topLeft() - QPoint(1, 1), panel.bottomRight() + QPoint(1, 1)})
        QVERIFY(qAbs(qRed(shot.pixel(outside)) - darkened) <= 1);
    for (const QPoint inside : {panel.topLeft(), panel.bottomRight(), panel.bottomLeft()})
        QVERIFY(qRed(shot.pixel(inside)) > 150);
    form->hide();
}

void TestSettingsPickers::colourPicker_data() {
    QTest::addColumn<qint32>("handedIn");
    QTest::addColumn<int>("chosen"); // colour taken in the colour dialog, -1: dialog cancelled,
                                     // -2: dialog not opened
    QTest::addColumn<bool>("save");  // imgSave, else imgClose
    // exec() returns 1 after imgSave and 2 after imgClose. Closing drops the choice: in the blue
    // row kBlue is accepted in the colour dialog, yet FColor stays kRed.
    QTest::addColumn<int>("result");
    QTest::addColumn<qint32>("colour"); // FColor afterwards

    QTest::newRow("white saved untouched") << kWhite << -2 << true << 1 << kWhite;
    // A value naming a system colour comes back as it was handed in.
    QTest::newRow("system colour saved untouched")
        << qint32(0xFF000008) << -2 << true << 1 << qint32(0xFF000008);
    QTest::newRow("red chosen, saved") << kWhite << int(kRed) << true << 1 << kRed;
    QTest::newRow("blue chosen, closed") << kRed << int(kBlue) << false << 2 << kRed;
    QTest::newRow("dialog cancelled, saved") << kRed << -1 << true << 1 << kRed;
}

void TestSettingsPickers::colourPicker() {
    QFETCH(qint32, handedIn);
    QFETCH(int, chosen);
    QFETCH(bool, save);
    QFETCH(int, result);
    QFETCH(qint32, colour);

    TfmFontColor picker;
    picker.FColor = handedIn;
    QColor preset;
    ModalScript script;
    // Three steps when the dialog is to open: click the colour panel, answer the dialog, then save
    // or close. With -2 the last step is the whole script.
    if (chosen != -2) {
        script
            .on<TfmFontColor>(
                [](TfmFontColor& p) { QTest::mouseClick(p.pnlColor, Qt::LeftButton); })
            .on<QColorDialog>([&preset, chosen](QColorDialog& dialog) {
                preset = dialog.currentColor();
                if (chosen < 0) {
                    dialog.reject();
                    return;
                }
                // Takes the integer apart from its lowest byte up: kBlue = 0xFF0000 gives 0, 0 and
                // 255.
                dialog.setCurrentColor(QColor(chosen & 0xFF, (chosen >> 8) & 0xFF, chosen >> 16));
                dialog.accept();
            });
    }
    // The picker stays on screen beneath the colour dialog, so this step waits until the dialog is
    // gone. Until then the modal dialog blocks clicks on the picker.
    script.on<TfmFontColor>(
        [save](TfmFontColor& p) {
            QTest::mouseClick(save ? p.imgSave : p.imgClose, Qt::LeftButton);
        },
        [&picker] { return !picker.ColorDialog1->isVisible(); });

    QCOMPARE(picker.exec(), result);
    QVERIFY(script.finished());
    QCOMPARE(picker.FColor, colour);
    if (chosen != -2)
        QCOMPARE(preset, QColor(handedIn & 0xFF, (handedIn >> 8) & 0xFF, (handedIn >> 16) & 0xFF));
}

void TestSettingsPickers::stationList_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");

    const QStringList ab{StationRow(u"KDS"_s, u"A"_s), StationRow(u"KDS"_s, u"B"_s)};
    const QString all = QStringLiteral("전체 ALL");
    // Index 0 is the entry for all stations, so B, the second name, is at 2. A current name that
    // is not found, whether gone, empty or different in case, falls back to 0.
    QTest::newRow("current station selected")
        << ab << u"B"_s << QStringList{all, u"A"_s, u"B"_s} << 2;
    QTest::newRow("all stations") << ab << all << QStringList{all, u"A"_s, u"B"_s} << 0;
    QTest::newRow("station no longer listed")
        << ab << u"C"_s << QStringList{all, u"A"_s, u"B"_s} << 0;
    QTest::newRow("no current station") << ab << u""_s << QStringList{all, u"A"_s, u"B"_s} << 0;
    QTest::newRow("exact case only") << ab << u"b"_s << QStringList{all, u"A"_s, u"B"_s} << 0;
    // Five rows give three names: the PRINTER row is left out and 주방2 is listed once. Latin sorts
    // before Hangul, which puts 주방2 at index 3.
    QTest::newRow("each name once, KDS rows only, sorted")
        << QStringList{StationRow(u"KDS"_s, u"주방2"_s), StationRow(u"KDS"_s, u"B"_s),
                       StationRow(u"KDS"_s, u"주방2"_s), StationRow(u"PRINTER"_s, u"A"_s),
                       StationRow(u"KDS"_s, u"주방1"_s)}
        << u"주방2"_s << QStringList{all, u"B"_s, u"주방1"_s, u"주방2"_s} << 3;
    // Without a station even the entry for all stations is left out, and the index is -1.
    QTest::newRow("no stations: empty list")
        << QStringList{StationRow(u"PRINTER"_s, u"A"_s)} << all << QStringList{} << -1;
}

void TestSettingsPickers::stationList() {
    QFETCH(QStringList, rows);
    QFETCH(QString, current);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    exec(rows);

    TfmOP0 picker;
    picker.FCurrentKDS = current;
    QStringList seen;
    // -2 is no possible index, so a step that never ran cannot pass for the -1 of an empty list.
    int seenSelected = -2;
    QString chosen;
    ModalScript script;
    script.on<TfmOP0>([&](TfmOP0& p) {
        // Noted here and compared after exec(): a QCOMPARE failing inside the lambda would leave
        // it before the click, and the picker would stay open.
        for (int i = 0; i < p.cbKDS->count(); ++i)
            seen << p.cbKDS->itemText(i);
        seenSelected = p.cbKDS->currentIndex();
        chosen = p.cbKDS->currentText();
        QTest::mouseClick(p.imgConnect, Qt::LeftButton);
    });
    QCOMPARE(picker.exec(), 1);
    QVERIFY(script.finished());
    QCOMPARE(seen, entries);
    QCOMPARE(seenSelected, selected);
    QCOMPARE(chosen, selected < 0 ? QString() : entries.value(selected));
    QVERIFY(!picker.cbKDS->isEditable());
}

void TestSettingsPickers::stationListFailure() {
    // With Note renamed, the picker's query for the station names fails.
    exec({StationRow(u"KDS"_s, u"A"_s),
          QStringLiteral("alter table SS_Etc_Option alter column Note to broken")});
    QString shown;
    int entries = -1;
    ModalScript script;
    // The box comes first in the script because the list is loaded before the picker can be
    // operated.
    script
        .on<TfmMsgBox>([&shown](TfmMsgBox& box) {
            shown = box.lbMsgBox->text();
            box.btnOKClick();
        })
        .on<TfmOP0>([&entries](TfmOP0& p) {
            entries = p.cbKDS->count();
            QTest::mouseClick(p.imgClose, Qt::LeftButton);
        });
    TfmOP0 picker;
    picker.FCurrentKDS = QStringLiteral("A");
    const int result = picker.exec();
    // Renamed back before the comparisons: a failing QCOMPARE returns at once and would leave the
    // table changed.
    exec({QStringLiteral("alter table SS_Etc_Option alter column broken to Note")});
    QCOMPARE(result, 2);
    QCOMPARE(shown, QStringLiteral("KDS 가져오기 실패"));
    QCOMPARE(entries, 0);
}

// The server has sent rows A and B when the third row fails (a station table
// whose Title is computed and divides by zero for C; the index on Note makes
// the server walk the rows in order instead of sorting them first). A failure
// is not the end of the list: the box is shown and the list keeps what was
// added before it, which is nothing, since the result is read whole.
void TestSettingsPickers::stationListFailsAfterSomeRows() {
    exec({StationRow(u"KDS"_s, u"A"_s), StationRow(u"KDS"_s, u"B"_s), StationRow(u"KDS"_s, u"C"_s),
          StationRow(u"KDS"_s, u"D"_s)});
    exec({QStringLiteral("create index idx_ss_etc_option_note on SS_Etc_Option (Note)")});
    exec({QStringLiteral("alter table SS_Etc_Option alter column Title to Title_Kept")});
    // The divisor is 1 for A, B and D and 0 for C, so the error comes from reading C's title, with
    // D still to follow.
    exec({QStringLiteral("alter table SS_Etc_Option add Title computed by (Title_Kept || "
                         "left('', 1 / (case when Note = 'C' then 0 else 1 end)))")});
    QString shown;
    // The step clears this entry, so an empty list at the end proves that the step ran and found
    // nothing.
    QStringList entries{u"not read"_s};
    int selected = -2;
    // Two scripts, so that a load that shows no box still ends the test.
    ModalScript boxes;
    boxes.on<TfmMsgBox>([&shown](TfmMsgBox& box) {
        shown = box.lbMsgBox->text();
        box.btnOKClick();
    });
    ModalScript script;
    // Waits until fmMsgBox is null, so that a box is answered before the picker is read and
    // closed.
    script.on<TfmOP0>(
        [&](TfmOP0& p) {
            entries.clear();
            for (int i = 0; i < p.cbKDS->count(); ++i)
                entries << p.cbKDS->itemText(i);
            selected = p.cbKDS->currentIndex();
            QTest::mouseClick(p.imgClose, Qt::LeftButton);
        },
        [] { return fmMsgBox == nullptr; });
    TfmOP0 picker;
    picker.FCurrentKDS = QStringLiteral("B");
    const int result = picker.exec();
    // One by one: each change needs the one before it committed.
    exec({QStringLiteral("alter table SS_Etc_Option drop Title")});
    // Possible once the computed column is dropped, since that column uses Title_Kept and occupies
    // the name Title.
    exec({QStringLiteral("alter table SS_Etc_Option alter column Title_Kept to Title")});
    exec({QStringLiteral("drop index idx_ss_etc_option_note")});
    QCOMPARE(shown, QStringLiteral("KDS 가져오기 실패"));
    QCOMPARE(entries, QStringList());
    QCOMPARE(selected, -1);
    QCOMPARE(result, 2);
}

QTEST_MAIN(TestSettingsPickers)
#include "test_settings_pickers.moc"
