/*
 * Lays out the board's form in both display sizes and checks positions, fonts, colours, texts and
 * the settings written back. Each test writes the values it needs to Option.Ini in a temporary
 * program folder and then calls layOut, which sizes the form and runs BoardLayout on it. The run
 * reports progress through a callback and returns its messages about bad settings, and the tests
 * check both beside the widgets. The global DM must point to a live TDM during a run, so init and
 * cleanup set it up and take it down around each test.
 */
#include "board/BoardLayout.h"
#include "board/LabelStyle.h"
#include "board/TfmDidMain.h"
#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "platform/screen/Fonts.h"
#include "ui/Clickable.h"

#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;

namespace {

using Geometry = QList<QPair<QString, QRect>>;

// Ends in a slash because TDM gets it as the program folder and file names are appended to it
// directly.
QString folderOf(const QTemporaryDir& dir) {
    return dir.path() + QStringLiteral("/");
}

} // namespace

// Lets the type travel through addColumn and QFETCH, which store values as QVariant. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(Geometry)

class TestBoardLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void missingSectionWrittenBackWithDefaults();
    void styleFlagsOnlyAdd_data();
    void styleFlagsOnlyAdd();
    void badNumberTakesItsDefault_data();
    void badNumberTakesItsDefault();
    void logo_data();
    void logo();
    void fontSizeOfAnyIntegerIsBounded_data();
    void fontSizeOfAnyIntegerIsBounded();
    void windowsFontsAreSubstituted();

private:
    // Valid only between init and cleanup; outside them FDir is null.
    QString folder() const { return folderOf(*FDir); }
    // Call it before layOut, as the settings are read during the run. A failing QVERIFY in here
    // leaves only this helper: the test is marked failed but goes on.
    void setOption(const QString& key, const QString& value) {
        QVERIFY(ProfileFile::write(folder() + QStringLiteral("Option.Ini"), QStringLiteral("DID"),
                                   key, value));
    }
    // Lays the board out as the start-up sequence does; percentages shown go
    // to FPercents, the messages about bad settings to FProblems.
    void layOut(TfmDidMain& form, int displaySetting) {
        // The size is fixed before the run because the layout has to fill it: 0 gives 1920x1080,
        // anything else 1024x768. FProblems is replaced by each run, while FPercents grows, so a
        // second run in one test would list the percentages twice.
        form.setDisplaySetting(displaySetting);
        form.setFixedSize(displaySetting == 0 ? QSize(1920, 1080) : QSize(1024, 768));
        FProblems =
            BoardLayout(form, DM->MainConfig, DM->programFolder(), [this](const QString& percent) {
                FPercents << percent;
            }).Run();
    }

    std::unique_ptr<QTemporaryDir> FDir;
    // Declared after FDir, so it is also destroyed before the folder it works in.
    std::unique_ptr<TDM> FDm;
    QStringList FPercents;
    QStringList FProblems;
};

void TestBoardLayout::initTestCase() {
    // Font substitutes hold for the whole program, so installing them once before the first test
    // is enough.
    InstallFontSubstitutes();
}

void TestBoardLayout::init() {
    FDir = std::make_unique<QTemporaryDir>();
    // The folder has to exist first, since its path is passed on here.
    FDm = std::make_unique<TDM>(folder(), QStringLiteral("test_board_layout"));
    DM = FDm.get();
    FPercents.clear();
}

void TestBoardLayout::cleanup() {
    // Taken down in reverse: the global pointer is cleared first so that nothing can reach a
    // destroyed TDM, and the folder goes last.
    DM = nullptr;
    FDm.reset();
    FDir.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestBoardLayout::geometry_data() {
    QTest::addColumn<int>("display");
    QTest::addColumn<Geometry>("expected");
    QTest::addColumn<QList<int>>("pixelSizes"); // ready, preparing, header, footer

    // Positions are relative to the parent. The body keeps 1080 - 100 - 80 = 900 pixels, three
    // rows of 300, and its width 1469 / 2 gives 734, leaving one pixel over. On the right 1080 -
    // 100 - 150 = 830 makes five rows of 166, the first at 100. The font sizes are points times
    // 96/72: 40 points give 53 pixels.
    QTest::newRow("full 1920x1080")
        << 0
        << Geometry{{u"pnlRight"_s, {1469, 0, 451, 1080}}, {u"pnlTop"_s, {0, 0, 1469, 100}},
                    {u"pnlDown"_s, {0, 1000, 1469, 80}},   {u"pnlBody"_s, {0, 100, 1469, 900}},
                    {u"pnlLine"_s, {0, 0, 1, 1080}},       {u"lbTop"_s, {0, 0, 1469, 100}},
                    {u"lbDown"_s, {0, 0, 1469, 80}},       {u"lbRight"_s, {1, 0, 450, 100}},
                    {u"pnlImge"_s, {1, 930, 450, 150}},    {u"imgLogo"_s, {0, 0, 450, 150}},
                    {u"lbOrder01"_s, {0, 0, 734, 300}},    {u"lbOrder02"_s, {734, 0, 734, 300}},
                    {u"lbOrder03"_s, {0, 300, 734, 300}},  {u"lbOrder04"_s, {734, 300, 734, 300}},
                    {u"lbOrder05"_s, {0, 600, 734, 300}},  {u"lbOrder06"_s, {734, 600, 734, 300}},
                    {u"lbReady01"_s, {0, 100, 450, 166}},  {u"lbReady02"_s, {0, 266, 450, 166}},
                    {u"lbReady03"_s, {0, 432, 450, 166}},  {u"lbReady04"_s, {0, 598, 450, 166}},
                    {u"lbReady05"_s, {0, 764, 450, 166}}}
        << QList<int>{293, 147, 53, 40};
    // The same division with other measures: 768 - 45 - 45 = 678 gives three rows of 226. On the
    // right 768 - 45 - 110 = 613 gives five rows of 122, and the three pixels left over stay
    // between the last row, which ends at 655, and the logo at 658.
    QTest::newRow("compact 1024x768")
        << 1
        << Geometry{{u"pnlRight"_s, {783, 0, 241, 768}},  {u"pnlTop"_s, {0, 0, 783, 45}},
                    {u"pnlDown"_s, {0, 723, 783, 45}},    {u"pnlBody"_s, {0, 45, 783, 678}},
                    {u"pnlLine"_s, {0, 0, 1, 768}},       {u"lbTop"_s, {0, 0, 783, 45}},
                    {u"lbDown"_s, {0, 0, 783, 45}},       {u"lbRight"_s, {1, 0, 240, 45}},
                    {u"pnlImge"_s, {1, 658, 240, 110}},   {u"imgLogo"_s, {0, 0, 240, 110}},
                    {u"lbOrder01"_s, {0, 0, 391, 226}},   {u"lbOrder02"_s, {391, 0, 391, 226}},
                    {u"lbOrder03"_s, {0, 226, 391, 226}}, {u"lbOrder04"_s, {391, 226, 391, 226}},
                    {u"lbOrder05"_s, {0, 452, 391, 226}}, {u"lbOrder06"_s, {391, 452, 391, 226}},
                    {u"lbReady01"_s, {0, 45, 240, 122}},  {u"lbReady02"_s, {0, 167, 240, 122}},
                    {u"lbReady03"_s, {0, 289, 240, 122}}, {u"lbReady04"_s, {0, 411, 240, 122}},
                    {u"lbReady05"_s, {0, 533, 240, 122}}}
        << QList<int>{173, 107, 27, 27};
    // Any non-zero setting is the compact layout.
    QTest::newRow("setting 2 is compact")
        << 2 << Geometry{{u"pnlRight"_s, {783, 0, 241, 768}}, {u"lbReady05"_s, {0, 533, 240, 122}}}
        << QList<int>{173, 107, 27, 27};
}

void TestBoardLayout::geometry() {
    QFETCH(int, display);
    QFETCH(Geometry, expected);
    QFETCH(QList<int>, pixelSizes);

    TfmDidMain form;
    // A new label may be empty anyway, so the old text is what makes the later check for empty
    // labels meaningful.
    for (QLabel* label : form.findChildren<QLabel*>(QRegularExpression(u"^lb(Order|Ready)0"_s)))
        label->setText(QStringLiteral("stale"));
    layOut(form, display);

    for (const auto& [name, rect] : expected) {
        const QWidget* control = form.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // QVERIFY2 instead of QCOMPARE, so that a failure names the control and its actual
        // rectangle.
        QVERIFY2(control->geometry() == rect, qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                                             .arg(name)
                                                             .arg(control->x())
                                                             .arg(control->y())
                                                             .arg(control->width())
                                                             .arg(control->height())));
    }
    QCOMPARE(FPercents, (QStringList{u"80"_s, u"90"_s, u"100"_s}));
    QCOMPARE(FProblems, QStringList());
    for (int n = 1; n <= 6; ++n) {
        // Mind the names: the lbOrder labels in the body hold the ready numbers, the lbReady
        // labels on the right those still being prepared.
        const QLabel* ready = form.label(QStringLiteral("lbOrder0%1").arg(n));
        QCOMPARE(ready->font().pixelSize(), pixelSizes[0]);
        // family returns the name that was asked for, even where a substitute font is drawn.
        QCOMPARE(ready->font().family(), QStringLiteral("Arial"));
        QVERIFY(ready->font().bold());
        QCOMPARE(ready->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(ready->text().isEmpty());
    }
    for (int n = 1; n <= 5; ++n) {
        const QLabel* preparing = form.label(QStringLiteral("lbReady0%1").arg(n));
        QCOMPARE(preparing->font().pixelSize(), pixelSizes[1]);
        QCOMPARE(preparing->font().family(), QStringLiteral("Arial"));
        QVERIFY(preparing->font().bold());
        QVERIFY(preparing->text().isEmpty());
    }
    QCOMPARE(form.lbTop->font().pixelSize(), pixelSizes[2]);
    // The right-hand title has no font settings of its own: it takes the header's, here and in the
    // other tests.
    QCOMPARE(form.lbRight->font(), form.lbTop->font());
    QCOMPARE(form.lbDown->font().pixelSize(), pixelSizes[3]);
    QCOMPARE(form.pnlLine->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.pnlBody->palette().color(QPalette::Window), QColor(Qt::black));
}

void TestBoardLayout::missingSectionWrittenBackWithDefaults() {
    // Another section only: every key of "DID" is missing.
    QVERIFY(ProfileFile::write(folder() + u"Option.Ini"_s, u"OTHER"_s, u"KEY"_s, u"1"_s));

    TfmDidMain form;
    layOut(form, 0);

    // A missing key is not just replaced in memory: its default is also written to the file, where
    // it can be edited later.
    const QList<QPair<QString, QString>> defaults{
        {u"TITLE_MAIN"_s, u"주문번호/ORDER NO."_s},
        {u"TITLE_FONT_NAME"_s, u"맑은 고딕"_s},
        {u"TITLE_FONT_SIZE"_s, u"40"_s},
        {u"TITLE_FONT_STYLE"_s, u"1000"_s},
        {u"TITLE_FONT_COLOR"_s, u"65535"_s},
        {u"TITLE_RIGHT"_s, u"준비중/Preparing"_s},
        {u"TITLE_LOGO"_s, u""_s},
        {u"TITLE_DOWN"_s, u"영수증 상단의 주문번호를 확인하세요"_s},
        {u"DOWN_FONT_NAME"_s, u"맑은 고딕"_s},
        {u"DOWN_FONT_SIZE"_s, u"30"_s},
        {u"DOWN_FONT_STYLE"_s, u"1000"_s},
        {u"DOWN_FONT_COLOR"_s, u"16777215"_s},
    };
    // read gives nullopt for a missing key, so comparing with an optional tells a key that was
    // written from one that was not.
    for (const auto& [key, value] : defaults)
        QCOMPARE(ProfileFile::read(folder() + u"Option.Ini"_s, u"DID"_s, key),
                 std::optional(value));
    // The compact sizes belong to the other layout and are not read here.
    QCOMPARE(ProfileFile::read(folder() + u"Option.Ini"_s, u"DID"_s, u"TITLE_FONT_SIZE_MINI"_s),
             std::nullopt);

    QCOMPARE(form.lbTop->text(), QStringLiteral("주문번호/ORDER NO."));
    QCOMPARE(form.lbRight->text(), QStringLiteral("준비중/Preparing"));
    QCOMPARE(form.lbDown->text(), QStringLiteral("영수증 상단의 주문번호를 확인하세요"));
    // The lowest byte of a colour number is red. 65535 is 0x00FFFF, so red and green are 255 and
    // blue is 0: yellow. Reading it as RGB would give cyan.
    QCOMPARE(form.lbTop->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QCOMPARE(form.lbRight->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QCOMPARE(form.lbDown->palette().color(QPalette::WindowText), QColor(Qt::white));
    QVERIFY(form.lbTop->font().bold());
    QVERIFY(form.imgLogo->pixmap().isNull());
}

void TestBoardLayout::styleFlagsOnlyAdd_data() {
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<bool>("strikeOut");

    // The four places stand for bold, italic, underline and strike-out. The lines are bold
    // already, so a 0 in the first place takes nothing away.
    QTest::newRow("0000 stays bold") << "0000" << false << false << false;
    QTest::newRow("0100 bold italic") << "0100" << true << false << false;
    // Places beyond the end of a short text count as off.
    QTest::newRow("short 01") << "01" << true << false << false;
    QTest::newRow("empty") << "" << false << false << false;
    QTest::newRow("0011") << "0011" << false << true << true;
    // Only the last of the four characters is a "1", so only strike-out is set; other characters
    // are ignored without a message.
    QTest::newRow("only '1' counts") << "x2Y1" << false << false << true;
    QTest::newRow("1111") << "1111" << true << true << true;
}

void TestBoardLayout::styleFlagsOnlyAdd() {
    QFETCH(QString, flags);
    QFETCH(bool, italic);
    QFETCH(bool, underline);
    QFETCH(bool, strikeOut);
    setOption(QStringLiteral("TITLE_FONT_STYLE"), flags);
    setOption(QStringLiteral("DOWN_FONT_STYLE"), flags);
    // 255 fills just the lowest byte, which is red. A swapped byte order would show up as blue.
    setOption(QStringLiteral("TITLE_FONT_COLOR"), QStringLiteral("255")); // red
    setOption(QStringLiteral("TITLE_FONT_NAME"), QStringLiteral("Arial"));

    TfmDidMain form;
    // The compact layout this time: it has font size keys of its own, but the style, colour and
    // name keys set above apply to it as well.
    layOut(form, 1);

    // The casts give the list one element type, as lbTop and lbRight are not declared as plain
    // QLabel.
    for (const QLabel* line :
         {static_cast<QLabel*>(form.lbTop), form.lbDown, static_cast<QLabel*>(form.lbRight)}) {
        QVERIFY(line->font().bold());
        QCOMPARE(line->font().italic(), italic);
        QCOMPARE(line->font().underline(), underline);
        QCOMPARE(line->font().strikeOut(), strikeOut);
    }
    QCOMPARE(form.lbRight->font(), form.lbTop->font());
    QCOMPARE(form.lbRight->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

void TestBoardLayout::badNumberTakesItsDefault_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("header size abc") << "TITLE_FONT_SIZE"
                                     << "abc";
    // Only decimal digits are read, so a "$" prefix makes the value invalid instead of
    // hexadecimal.
    QTest::newRow("header colour hex") << "TITLE_FONT_COLOR"
                                       << "$00FF00";
    // 4294967295 would fit 32 bits without a sign, but the limit is that of a signed integer,
    // 2147483647.
    QTest::newRow("header colour beyond 32 bits") << "TITLE_FONT_COLOR"
                                                  << "4294967295";
    // The text has to be a number as a whole; the leading 30 is not taken. As the default is also
    // 30, the message is what shows that the value was refused.
    QTest::newRow("footer size 30pt") << "DOWN_FONT_SIZE"
                                      << "30pt";
    QTest::newRow("footer size beyond 32 bits") << "DOWN_FONT_SIZE"
                                                << "99999999999";
    QTest::newRow("footer colour empty") << "DOWN_FONT_COLOR"
                                         << "";
}

// One bad value must not leave the board blank: it is reported, takes its
// default, and the rest of the layout is done.
void TestBoardLayout::badNumberTakesItsDefault() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    setOption(key, value);

    TfmDidMain form;
    form.label(QStringLiteral("lbOrder01"))->setText(QStringLiteral("stale"));
    layOut(form, 0);

    // Exactly one message, although the header's settings serve both lbTop and lbRight.
    QCOMPARE(FProblems,
             QStringList{QStringLiteral("'%1' is not a valid integer value").arg(value)});
    QCOMPARE(FPercents, (QStringList{u"80"_s, u"90"_s, u"100"_s}));
    // 40 * 96 / 72 = 53.3, so 53 pixels; the footer's 30 points give exactly 40.
    QCOMPARE(form.lbTop->font().pixelSize(), 53); // 40 points
    QCOMPARE(form.lbTop->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QCOMPARE(form.lbRight->font(), form.lbTop->font());
    QCOMPARE(form.lbDown->text(), QStringLiteral("영수증 상단의 주문번호를 확인하세요"));
    QCOMPARE(form.lbDown->font().pixelSize(), 40); // 30 points
    QCOMPARE(form.lbDown->palette().color(QPalette::WindowText), QColor(Qt::white));
    QVERIFY(form.label(QStringLiteral("lbOrder01"))->text().isEmpty());
    // The last label of the right column, at 100 + 4 * 166 = 764, shows that the layout ran to its
    // end.
    QCOMPARE(form.label(QStringLiteral("lbReady05"))->geometry(), QRect(0, 764, 450, 166));
}

void TestBoardLayout::fontSizeOfAnyIntegerIsBounded_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("pixels");
    // The magnitude of this value, 2147483648, does not fit an int, so simply changing the sign
    // would overflow before the bound could apply.
    QTest::newRow("smallest int") << "-2147483648" << PointsToPixels(MaxFontPoints);
    QTest::newRow("largest int") << "2147483647" << PointsToPixels(MaxFontPoints);
    // The expected pixels are written out here, unlike in the rows above, so this row also fixes
    // the bound itself: 1000 points * 96 / 72 = 1333.
    QTest::newRow("just above the bound") << QString::number(MaxFontPoints + 1) << 1333;
    QTest::newRow("negative counts as its magnitude") << "-40" << 53;
}

void TestBoardLayout::fontSizeOfAnyIntegerIsBounded() {
    QFETCH(QString, size);
    QFETCH(int, pixels);
    setOption(QStringLiteral("DISPLAY_SETTING"), QStringLiteral("0"));
    setOption(QStringLiteral("TITLE_FONT_SIZE"), size);
    TfmDidMain form;
    layOut(form, 0);
    QCOMPARE(form.lbTop->font().pixelSize(), pixels);
    // The bound has to reach the right-hand title too, which shares the header's size.
    QCOMPARE(form.lbRight->font().pixelSize(), pixels);
}

void TestBoardLayout::logo_data() {
    QTest::addColumn<QString>("setting");    // "<folder>" stands for the program folder
    QTest::addColumn<QByteArray>("content"); // written to logo.png when not empty
    QTest::addColumn<qint64>("sparseSize");  // logo.png then grows to this size
    QTest::addColumn<bool>("picture");

    // Encodes in memory, so the rows can carry whole or cut pictures as bytes and only the test
    // writes a file.
    const auto png = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // 25 million pixels in a small file: within the image library's own
    // limit, but far more than a logo needs.
    QImage huge(5000, 5000, QImage::Format_Mono);
    huge.fill(0);

    QTest::newRow("no path") << "" << QByteArray() << qint64{0} << false;
    QTest::newRow("missing file") << "<folder>nothere.png" << QByteArray() << qint64{0} << false;
    QTest::newRow("folder, not a file") << "<folder>" << QByteArray() << qint64{0} << false;
    QTest::newRow("png") << "<folder>logo.png" << png(red) << qint64{0} << true;
    QTest::newRow("relative to the program folder") << "logo.png" << png(red) << qint64{0} << true;
    QTest::newRow("not a picture")
        << "<folder>logo.png" << QByteArray("plain text") << qint64{0} << false;
    QTest::newRow("one byte") << "<folder>logo.png" << QByteArray("x") << qint64{0} << false;
    // Half of the bytes still start like a PNG, so looking at the beginning of the file is not
    // enough to accept it.
    QTest::newRow("truncated png")
        << "<folder>logo.png" << png(red).left(png(red).size() / 2) << qint64{0} << false;
    QTest::newRow("too many pixels") << "<folder>logo.png" << png(huge) << qint64{0} << false;
    // The shift is done in 64 bits because 2 << 30 is 2147483648, one more than an int holds. The
    // file is only extended, so the test need not write 2 GB.
    QTest::newRow("sparse 2 GB file")
        << "<folder>logo.png" << QByteArray("x") << (qint64{2} << 30) << false;
}

void TestBoardLayout::logo() {
    QFETCH(QString, setting);
    QFETCH(QByteArray, content);
    QFETCH(qint64, sparseSize);
    QFETCH(bool, picture);
    if (!content.isEmpty()) {
        QFile file(folder() + QStringLiteral("logo.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        if (sparseSize > 0)
            QVERIFY(file.resize(sparseSize));
    }
    // replace changes setting itself, so the message expected below contains the full path and not
    // the placeholder.
    setOption(QStringLiteral("TITLE_LOGO"), setting.replace(QStringLiteral("<folder>"), folder()));
    // A message is due only if a file is there but cannot be used. A missing file, or a path that
    // names a folder, leaves the logo empty without one.
    const bool fails = !content.isEmpty() && !picture;

    TfmDidMain form;
    layOut(form, 0);

    QCOMPARE(!form.imgLogo->pixmap().isNull(), picture);
    QCOMPARE(FProblems,
             fails ? QStringList{QStringLiteral("Cannot load the picture file '%1'").arg(setting)}
                   : QStringList());
    // The layout goes on past a logo that does not load.
    QCOMPARE(FPercents, (QStringList{u"80"_s, u"90"_s, u"100"_s}));
    QCOMPARE(form.lbDown->text(), QStringLiteral("영수증 상단의 주문번호를 확인하세요"));
}

void TestBoardLayout::windowsFontsAreSubstituted() {
    TfmDidMain form;
    layOut(form, 0);
    // QFontInfo tells the font really used, while the label's font still says Arial. The
    // substitutes must be installed on the machine that runs the test.
    QCOMPARE(QFontInfo(form.label(QStringLiteral("lbOrder01"))->font()).family(),
             QStringLiteral("Liberation Sans"));
    // The header's default font is a Korean one, so its substitute has to come from a family with
    // Hangul.
    QVERIFY(QFontInfo(form.lbTop->font()).family().startsWith(QStringLiteral("Nanum")));
}

QTEST_MAIN(TestBoardLayout)
#include "test_board_layout.moc"
