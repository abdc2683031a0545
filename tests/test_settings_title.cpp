/*
 * Checks the editor for the board's header, right heading, footer and logo, from the double-click
 * that opens it to the settings file and the board it changes. layOutBoard() writes settings to
 * Option.Ini in a temporary folder and shows a board laid out from them; editTitles() opens the
 * editor and runs queued steps on it; the tests then compare the file with the labels. Some tests
 * write "stale" into the file after the layout, to tell whether a save takes its values from the
 * board or from the file. A failed or abandoned save must leave both as they were. init() sets the
 * global DM before a board is built, and cleanup() takes everything down in reverse order.
 */
#include "app/BoardEditors.h"
#include "board/BoardLayout.h"
#include "board/LabelStyle.h"
#include "board/TfmDidMain.h"
#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "messages/TfmMsgBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/screen/Fonts.h"
#include "settings/FontDialog.h"
#include "settings/TfmTitle.h"
#include "support/ModalScript.h"
#include "ui/Clickable.h"
#include "ui/PictureButton.h"
#include "ui/ScreenContext.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using namespace numora;
using numora::test::ModalScript;

namespace {

using Keys = QList<QPair<QString, QString>>;
using Step = std::function<void(TfmTitle&)>;

// The keys of section "DID" in the order in which the file holds them.
QStringList keysOf(const QString& path) {
    // An unreadable file gives an empty list. A key that occurs twice is listed twice, so
    // comparing two lists also reveals a duplicate that a save appended.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    bool inDid = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // trimmed() also removes the carriage return that splitting at the line feed leaves
        // behind.
        const QByteArray trimmed = line.trimmed();
        // Each section header decides anew, so keys after the next header do not count. A key ends
        // at the first '=', so a value may contain one.
        if (trimmed.startsWith('['))
            inDid = trimmed == "[DID]";
        else if (inDid && trimmed.contains('='))
            keys << QString::fromLatin1(trimmed.left(trimmed.indexOf('=')));
    }
    return keys;
}

// The settings of a board laid out before the editor opens.
const Keys kBoardSettings{
    {u"TITLE_MAIN"_s, u"헤더"_s},       {u"TITLE_FONT_NAME"_s, u"맑은 고딕"_s},
    {u"TITLE_FONT_SIZE"_s, u"36"_s},    {u"TITLE_FONT_SIZE_MINI"_s, u"18"_s},
    {u"TITLE_FONT_STYLE"_s, u"0100"_s}, {u"TITLE_FONT_COLOR"_s, u"255"_s},
    {u"TITLE_RIGHT"_s, u"오른쪽"_s},    {u"TITLE_LOGO"_s, u""_s},
    {u"TITLE_DOWN"_s, u"푸터"_s},       {u"DOWN_FONT_NAME"_s, u"Liberation Sans"_s},
    {u"DOWN_FONT_SIZE"_s, u"28"_s},     {u"DOWN_FONT_SIZE_MINI"_s, u"16"_s},
    {u"DOWN_FONT_STYLE"_s, u"0010"_s},  {u"DOWN_FONT_COLOR"_s, u"16711680"_s},
};

} // namespace

// The three members build on one another: the folder holds the files, the TDM is given the folder,
// and the board is laid out through the TDM. They are declared in that order, so even without
// cleanup() the board would be destroyed first.
class TestSettingsTitle : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TDM> FDm;
    std::unique_ptr<TfmDidMain> FBoard;

    // Ends in a slash because file names are appended to it directly.
    QString folder() const { return FDir->path() + QStringLiteral("/"); }
    QString optionIni() const { return folder() + QStringLiteral("Option.Ini"); }
    QString option(const QString& key) const {
        // A key with an empty value reads as an empty string and an absent one as "<missing>", so
        // a test for an empty value fails when the key is not there at all.
        return ProfileFile::read(optionIni(), QStringLiteral("DID"), key)
            .value_or(QStringLiteral("<missing>"));
    }
    void setOption(const QString& key, const QString& value) {
        QVERIFY(ProfileFile::write(optionIni(), QStringLiteral("DID"), key, value));
    }
    QByteArray optionBytes() const {
        // A file that cannot be opened reads as empty. Tests take these bytes before and after an
        // action to show that not even the order or spacing in the file changed.
        QFile file(optionIni());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString writePicture(const QString& name) const {
        // save() picks the format by the suffix, so "pick.jpg" becomes a JPEG and "logo.png" a
        // PNG.
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.save(folder() + name);
        return folder() + name;
    }

    // A shown board laid out from kBoardSettings for the display setting, as at start-up.
    TfmDidMain& layOutBoard(int display) {
        // The settings are in the file before the board is built from them. A test that sets a key
        // after this call changes the file alone; the labels keep the values from here.
        setOption(QStringLiteral("DISPLAY_SETTING"), QString::number(display));
        for (const auto& [key, value] : kBoardSettings)
            setOption(key, value);
        // A second call in the same test replaces the board and ends the reference that the first
        // call returned.
        FBoard = std::make_unique<TfmDidMain>();
        // Links the board to its editors; the double-click in editTitles() relies on it.
        ConnectEditors(*FBoard);
        FBoard->setDisplaySetting(display);
        FBoard->setFixedSize(display == 0 ? QSize(1920, 1080) : QSize(1024, 768));
        // Run() returns the problems it met, an empty list when there are none. qFail() reports
        // them because QVERIFY contains a bare return, which does not compile in a function that
        // returns a reference.
        const QStringList problems =
            BoardLayout(*FBoard, DM->MainConfig, DM->programFolder(), {}).Run();
        if (!problems.isEmpty())
            QTest::qFail(qPrintable(problems.join(u'\n')), __FILE__, __LINE__);
        FBoard->show();
        return *FBoard;
    }

    // Opens the editor with a double-click on the header, runs the steps on
    // it while it is open and waits until it is gone again.
    void editTitles(TfmDidMain& board, const QList<Step>& steps) {
        // The script has to be in place before the double-click, which returns when the editor has
        // closed again. So the last step must close the editor, by a button, by Escape or by an
        // end request.
        ModalScript script;
        for (const Step& step : steps)
            script.on<TfmTitle>([step](TfmTitle& form) { step(form); });
        QTest::mouseDClick(board.lbTop, Qt::LeftButton);
        QVERIFY(script.finished());
        QCOMPARE(fmTitle, nullptr);
    }

    // Takes a pointer to member because no editor exists yet when the steps are listed. The
    // control is looked up on the form that is open when the step runs.
    static Step click(ClickArea* TfmTitle::*area) {
        return [area](TfmTitle& form) { QTest::mouseClick(form.*area, Qt::LeftButton); };
    }

private slots:
    // Done once before fonts are used: the settings name 맑은 고딕, which need not be installed where
    // the tests run, and a substitute then stands for it.
    void initTestCase() { InstallFontSubstitutes(); }

    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FDm = std::make_unique<TDM>(folder(), QStringLiteral("test_settings_title"));
        // layOutBoard() works through the global DM, so it must point to this test's TDM first.
        // The end request is reset too, so that one filed by an earlier test cannot close this
        // test's editor.
        DM = FDm.get();
        EndRequest::reset();
    }

    void cleanup() {
        // The board goes before the TDM it was laid out with, and DM becomes null before its
        // object is deleted, so the global never points to a dead one. The folder goes last
        // because the others work with files in it.
        FBoard.reset();
        DM = nullptr;
        FDm.reset();
        FDir.reset();
        EndRequest::reset();
        ScreenContext::clear();
        // Windows deleted later need the event loop, hence the polling. It also catches a dialog
        // that a test left open.
        QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void placesByDisplaySetting_data() {
        QTest::addColumn<int>("display");
        QTest::addColumn<QSize>("size");
        // The compact places are the full ones moved by half the difference of the board sizes,
        // (1920 - 1024) / 2 = 448 and (1080 - 768) / 2 = 156: 837, 384 becomes 389, 228. The
        // controls keep their sizes.
        QTest::addColumn<QList<QRect>>("places"); // edits M R D L, font 1 2, default, save, close
        QTest::newRow("full") << 0 << QSize(1920, 1080)
                              << QList<QRect>{
                                     {837, 384, 357, 50}, {837, 449, 357, 50}, {837, 514, 357, 50},
                                     {837, 579, 357, 50}, {727, 642, 233, 45}, {961, 642, 233, 45},
                                     {751, 711, 180, 61}, {991, 711, 180, 61}, {1169, 294, 59, 59}};
        QTest::newRow("compact") << 1 << QSize(1024, 768)
                                 << QList<QRect>{{389, 228, 357, 50}, {389, 293, 357, 50},
                                                 {389, 358, 357, 50}, {389, 423, 357, 50},
                                                 {279, 486, 233, 45}, {513, 486, 233, 45},
                                                 {303, 555, 180, 61}, {543, 555, 180, 61},
                                                 {721, 138, 59, 59}};
    }
    void placesByDisplaySetting() {
        QFETCH(int, display);
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, places);
        // Has to come before the form is constructed, which is when it takes its size and places
        // from the setting. The form is not shown here.
        ScreenContext::setDisplaySetting(display);
        TfmTitle form;
        QCOMPARE(form.size(), size);
        const QList<QWidget*> controls{form.edTitleM,   form.edTitleR,  form.edTitleD,
                                       form.edTitleL,   form.imgFont01, form.imgFont02,
                                       form.imgDefault, form.imgSave,   form.imgClose};
        for (int i = 0; i < controls.size(); ++i)
            QCOMPARE(controls[i]->geometry(), places[i]);
        // edTitleL has a type of its own derived from QLineEdit; the cast gives the list a single
        // element type, without which the loop would not compile.
        for (QLineEdit* edit : {form.edTitleM, form.edTitleR, form.edTitleD,
                                static_cast<QLineEdit*>(form.edTitleL)}) {
            QCOMPARE(edit->font().pixelSize(), 19);
            QVERIFY(!edit->hasFrame());
            // Of the four fields the logo path alone is read-only: it is filled through the file
            // dialog that a click on it opens.
            QCOMPARE(edit->isReadOnly(), edit == form.edTitleL);
        }
    }

    void saveWithoutChangeWritesWhatWasHanded_data() {
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("titleSizeKey");
        QTest::addColumn<QString>("downSizeKey");
        // Font sizes are kept per display setting: the full board uses the plain keys, the compact
        // one those ending in _MINI. A save writes the pair in use and must leave the other pair
        // alone.
        QTest::addColumn<QString>("otherSizeKeys"); // "title,down": not to be touched
        QTest::newRow("full") << 0 << "TITLE_FONT_SIZE"
                              << "DOWN_FONT_SIZE"
                              << "TITLE_FONT_SIZE_MINI,DOWN_FONT_SIZE_MINI";
        QTest::newRow("compact") << 1 << "TITLE_FONT_SIZE_MINI"
                                 << "DOWN_FONT_SIZE_MINI"
                                 << "TITLE_FONT_SIZE,DOWN_FONT_SIZE";
    }
    void saveWithoutChangeWritesWhatWasHanded() {
        QFETCH(int, display);
        QFETCH(QString, titleSizeKey);
        QFETCH(QString, downSizeKey);
        QFETCH(QString, otherSizeKeys);
        TfmDidMain& board = layOutBoard(display);
        // Stored after the layout, so the picture that the board shows at the end was loaded by
        // the save.
        setOption(u"TITLE_LOGO"_s, writePicture(u"logo.png"_s));
        const QStringList keysBefore = keysOf(optionIni());
        // Only the logo path and the style flags are read from the file when
        // the editor opens; the rest must come from what the board shows.
        for (const char* key :
             {"TITLE_MAIN", "TITLE_RIGHT", "TITLE_DOWN", "TITLE_FONT_NAME", "TITLE_FONT_COLOR",
              "DOWN_FONT_NAME", "DOWN_FONT_COLOR", "TITLE_FONT_SIZE", "TITLE_FONT_SIZE_MINI",
              "DOWN_FONT_SIZE", "DOWN_FONT_SIZE_MINI"})
            setOption(QLatin1String(key), u"stale"_s);

        editTitles(board, {click(&TfmTitle::imgSave)});

        const bool full = display == 0;
        // These are the values the board was laid out with, apart from the logo path. A "stale" in
        // one of these keys would mean that the editor had read it from the file and written it
        // back.
        const Keys expected{
            {u"TITLE_MAIN"_s, u"헤더"_s},
            {u"TITLE_RIGHT"_s, u"오른쪽"_s},
            {u"TITLE_DOWN"_s, u"푸터"_s},
            {u"TITLE_LOGO"_s, folder() + u"logo.png"_s},
            {u"TITLE_FONT_NAME"_s, u"맑은 고딕"_s},
            {titleSizeKey, full ? u"36"_s : u"18"_s},
            {u"TITLE_FONT_STYLE"_s, u"0100"_s},
            {u"TITLE_FONT_COLOR"_s, u"255"_s},
            {u"DOWN_FONT_NAME"_s, u"Liberation Sans"_s},
            {downSizeKey, full ? u"28"_s : u"16"_s},
            {u"DOWN_FONT_STYLE"_s, u"0010"_s},
            {u"DOWN_FONT_COLOR"_s, u"16711680"_s},
        };
        // QVERIFY2 reports the key and the value found; a plain comparison in a loop would not
        // tell which key failed.
        for (const auto& [key, value] : expected)
            QVERIFY2(option(key) == value, qPrintable(key + u"="_s + option(key)));
        for (const QString& key : otherSizeKeys.split(u','))
            QCOMPARE(option(key), QStringLiteral("stale"));
        // A save updates keys in place: none is added, dropped or moved.
        QCOMPARE(keysOf(optionIni()), keysBefore);

        QVERIFY(!board.imgLogo->pixmap().isNull());
        // The settings hold points and the labels use pixels, so sizes are compared through
        // PointsToPixels().
        QCOMPARE(board.lbTop->font().pixelSize(), PointsToPixels(full ? 36 : 18));
        QVERIFY(board.lbTop->font().bold() && board.lbTop->font().italic());
        // The right heading has no font keys of its own and follows the header in font and colour.
        QCOMPARE(board.lbRight->font(), board.lbTop->font());
        QCOMPARE(FontColor(*board.lbRight), 255);
        QVERIFY(board.lbDown->font().bold() && board.lbDown->font().underline());
        QCOMPARE(FontColor(*board.lbDown), 16711680);
    }

    void textsAreStoredAndShownTrimmed() {
        TfmDidMain& board = layOutBoard(0);
        editTitles(board, {[](TfmTitle& form) {
                               // Blanks and tabs go at both ends while the space inside "새 헤더"
                               // stays. The field of blanks is saved as an empty value; if it were
                               // skipped, the old text would remain in the file and on the board.
                               form.edTitleM->setText(QStringLiteral("  새 헤더\t "));
                               form.edTitleR->setText(QStringLiteral("   "));
                               form.edTitleD->setText(QStringLiteral("\t푸터 문구  "));
                           },
                           click(&TfmTitle::imgSave)});
        QCOMPARE(option(u"TITLE_MAIN"_s), QStringLiteral("새 헤더"));
        QCOMPARE(option(u"TITLE_RIGHT"_s), QString());
        QCOMPARE(option(u"TITLE_DOWN"_s), QStringLiteral("푸터 문구"));
        QCOMPARE(board.lbTop->text(), QStringLiteral("새 헤더"));
        QCOMPARE(board.lbRight->text(), QString());
        QCOMPARE(board.lbDown->text(), QStringLiteral("푸터 문구"));
    }

    void defaultsTakeEffectWhenSaved_data() {
        QTest::addColumn<int>("display");
        QTest::addColumn<int>("titleSize");
        QTest::addColumn<int>("downSize");
        // The default sizes depend on the display: 40 points for the header and 30 for the footer
        // on the full board, 20 for both on the compact one.
        QTest::newRow("full") << 0 << 40 << 30;
        QTest::newRow("compact") << 1 << 20 << 20;
    }
    void defaultsTakeEffectWhenSaved() {
        QFETCH(int, display);
        QFETCH(int, titleSize);
        QFETCH(int, downSize);
        TfmDidMain& board = layOutBoard(display);
        setOption(u"TITLE_LOGO"_s, writePicture(u"logo.png"_s));
        const QByteArray before = optionBytes();
        // Starts as true so that the check after the editor has closed fails if the second step
        // never ran.
        bool writtenBeforeSave = true;
        editTitles(board, {click(&TfmTitle::imgDefault), [&](TfmTitle& form) {
                               // The default button may change the editor's fields but not the
                               // file, and it must leave the editor open. The operator can still
                               // close it and lose nothing.
                               writtenBeforeSave = optionBytes() != before;
                               QVERIFY(form.isVisible());
                               // The file held a logo path when the editor opened, so the empty
                               // field is the work of the default button.
                               QCOMPARE(form.edTitleL->text(), QString());
                               QTest::mouseClick(form.imgSave, Qt::LeftButton);
                           }});
        QVERIFY(!writtenBeforeSave);

        // Display 1 turns the size keys into TITLE_FONT_SIZE_MINI and DOWN_FONT_SIZE_MINI, both
        // expected to be 20.
        const QString suffix = display == 0 ? QString() : QStringLiteral("_MINI");
        const Keys expected{
            {u"TITLE_MAIN"_s, u"주문번호/ORDER NO."_s},
            {u"TITLE_RIGHT"_s, u"준비중/Preparing"_s},
            {u"TITLE_DOWN"_s, u"영수증 상단의 주문번호를 확인하세요"_s},
            {u"TITLE_LOGO"_s, u""_s},
            {u"TITLE_FONT_NAME"_s, u"맑은 고딕"_s},
            {u"TITLE_FONT_SIZE"_s + suffix, QString::number(titleSize)},
            {u"TITLE_FONT_STYLE"_s, u"1000"_s},
            {u"TITLE_FONT_COLOR"_s, u"65535"_s},
            {u"DOWN_FONT_NAME"_s, u"맑은 고딕"_s},
            {u"DOWN_FONT_SIZE"_s + suffix, QString::number(downSize)},
            {u"DOWN_FONT_STYLE"_s, u"1000"_s},
            {u"DOWN_FONT_COLOR"_s, u"16777215"_s},
        };
        for (const auto& [key, value] : expected)
            QVERIFY2(option(key) == value, qPrintable(key + u"="_s + option(key)));
        QVERIFY(board.imgLogo->pixmap().isNull());
        QCOMPARE(board.lbTop->font().pixelSize(), PointsToPixels(titleSize));
        QCOMPARE(board.lbTop->font().family(), QStringLiteral("맑은 고딕"));
        QCOMPARE(FontColor(*board.lbTop), 65535);
        QCOMPARE(board.lbRight->font(), board.lbTop->font());
        QCOMPARE(FontColor(*board.lbRight), 65535);
        QCOMPARE(board.lbDown->font().pixelSize(), PointsToPixels(downSize));
        QCOMPARE(FontColor(*board.lbDown), 16777215);
    }

    void refreshHeldWhileOpen_data() {
        // Four ways out of the editor. The save keeps the changes; the close button, Escape and an
        // end request must discard them, even after the default button has filled the fields.
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<bool>("saved");
        QTest::newRow("save") << QList<Step>{click(&TfmTitle::imgSave)} << true;
        QTest::newRow("close after changes")
            << QList<Step>{[](TfmTitle& form) { form.edTitleM->setText(u"변경"_s); },
                           click(&TfmTitle::imgDefault), click(&TfmTitle::imgClose)}
            << false;
        QTest::newRow("escape") << QList<Step>{[](TfmTitle& form) {
            QTest::keyClick(&form, Qt::Key_Escape);
        }} << false;
        QTest::newRow("end request")
            << QList<Step>{[](TfmTitle&) { EndRequest::file(0); }} << false;
    }
    void refreshHeldWhileOpen() {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, saved);
        TfmDidMain& board = layOutBoard(0);
        // The board shows size 36 while the file says "stale". A save replaces the word with 36
        // and the other ways out leave it, which tells the two outcomes apart.
        setOption(u"TITLE_FONT_SIZE"_s, u"stale"_s);
        const QByteArray before = optionBytes();
        board.Timer1.start(1000);
        bool heldWhileOpen = false;
        // Put in front of the row's own steps, so that it looks at the timer while the editor is
        // open and before something closes it.
        steps.prepend([&](TfmTitle&) { heldWhileOpen = !board.Timer1.isActive(); });
        editTitles(board, steps);
        QVERIFY(heldWhileOpen);
        QVERIFY(board.Timer1.isActive());
        // The timer was started with 1000 ms but runs on at 100 ms once the editor is gone,
        // whether or not it saved, so the next refresh comes soon.
        QCOMPARE(board.Timer1.interval(), 100);
        board.Timer1.stop();
        QCOMPARE(option(u"TITLE_FONT_SIZE"_s),
                 saved ? QStringLiteral("36") : QStringLiteral("stale"));
        if (!saved) {
            QCOMPARE(optionBytes(), before);
            QCOMPARE(board.lbTop->text(), QStringLiteral("헤더"));
        }
    }

    void logoOnSave_data() {
        QTest::addColumn<QString>("file"); // in the program folder; "" none
        // Says how the file is made: empty writes a real picture, "-" writes no file, "large"
        // writes an oversized picture, and other bytes become the file's content as they are.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("failed");
        QTest::newRow("picture") << "neu.png" << QByteArray() << true << false;
        // A missing file is not a failure: its path is stored, the texts are saved and the board
        // shows no logo.
        QTest::newRow("missing file") << "gone.png" << QByteArray("-") << false << false;
        QTest::newRow("not a picture")
            << "broken.png" << QByteArray("not a picture at all") << false << true;
        // A picture that Qt would load but start-up refuses.
        QTest::newRow("more pixels than start-up takes")
            << "photo.png" << QByteArray("large") << false << true;
    }
    void logoOnSave() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, shown);
        QFETCH(bool, failed);
        TfmDidMain& board = layOutBoard(0);
        setOption(u"TITLE_LOGO"_s, writePicture(u"old.png"_s));
        // The board shows a logo beforehand so that the outcomes differ: a failed save keeps it,
        // while a missing file takes it away.
        board.imgLogo->setPixmap(QPixmap(folder() + u"old.png"_s));
        const QString path = folder() + file;
        if (content.isEmpty()) {
            writePicture(file);
        } else if (content == "large") {
            // 4097 x 4097 is 16,785,409 pixels. At one bit per pixel the image still takes only
            // about 2 MB of memory, so it is the pixel count that gets it refused.
            QImage photo(4097, 4097, QImage::Format_Mono);
            photo.fill(1);
            QVERIFY(photo.save(path));
        } else if (content != "-") {
            QFile broken(path);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write(content);
        }
        const QByteArray before = optionBytes();

        // Waits alongside the editor's own script. If no box comes up it stays unfinished, which
        // is what the successful rows check.
        ModalScript box;
        QString message;
        box.on<TfmMsgBox>([&](TfmMsgBox& msg) {
            message = msg.lbMsgBox->text();
            QTest::mouseClick(msg.btnOK, Qt::LeftButton);
        });
        editTitles(board, {[&](TfmTitle& form) {
                               form.edTitleL->setText(path);
                               form.edTitleM->setText(QStringLiteral("새 헤더"));
                           },
                           click(&TfmTitle::imgSave)});

        if (failed) {
            // Keeps the event loop running until the box is answered, so the test does not depend
            // on the box being up before editTitles() returns.
            QTRY_VERIFY(box.finished());
            QCOMPARE(message, QStringLiteral("DID 상단문구 저장 실패"));
            const QString log = folder() + u"NUMORA_Errlog/"_s +
                                QDate::currentDate().toString(u"yyyyMMdd"_s) + u"DID_ERR.log"_s;
            QVERIFY(QFile::exists(log));
            // Nothing of the save is kept: a stored path to a file that is not
            // a picture would break the next start-up's layout.
            QCOMPARE(optionBytes(), before);
            QCOMPARE(board.lbTop->text(), QStringLiteral("헤더"));
            QVERIFY(!board.imgLogo->pixmap().isNull());
            // The next start lays the board out without a word.
            TfmDidMain next;
            next.setFixedSize(1920, 1080);
            QCOMPARE(BoardLayout(next, DM->MainConfig, DM->programFolder(), {}).Run(),
                     QStringList());
        } else {
            QVERIFY(!box.finished());
            QCOMPARE(option(u"TITLE_LOGO"_s), path);
            QCOMPARE(board.lbTop->text(), QStringLiteral("새 헤더"));
            QCOMPARE(!board.imgLogo->pixmap().isNull(), shown);
        }
    }

    // An "Option.Ini" that cannot be written ends the save with the failure
    // box: the board must not show texts that the next start would lose.
    void failedWriteEndsSave() {
        TfmDidMain& board = layOutBoard(0);
        // Comes after layOutBoard(), which still has to write its settings. From here on the file
        // can be read but not written.
        QVERIFY(QFile::setPermissions(optionIni(), QFile::ReadOwner | QFile::ReadGroup));
        const QByteArray before = optionBytes();

        ModalScript box;
        QString message;
        box.on<TfmMsgBox>([&](TfmMsgBox& msg) {
            message = msg.lbMsgBox->text();
            QTest::mouseClick(msg.btnOK, Qt::LeftButton);
        });
        editTitles(board,
                   {[](TfmTitle& form) { form.edTitleM->setText(QStringLiteral("새 헤더")); },
                    click(&TfmTitle::imgSave)});

        QTRY_VERIFY(box.finished());
        QCOMPARE(message, QStringLiteral("DID 상단문구 저장 실패"));
        QFile log(folder() + u"NUMORA_Errlog/"_s + QDate::currentDate().toString(u"yyyyMMdd"_s) +
                  u"DID_ERR.log"_s);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        // The save stops at TITLE_MAIN, and the log must name that key together with the reason.
        QVERIFY2(logged.contains("Cannot write TITLE_MAIN to Option.Ini:") &&
                     logged.contains("is read-only"),
                 logged.constData());
        QCOMPARE(optionBytes(), before);
        // The labels may change only once the file has been written; otherwise the new header
        // would be visible here.
        QCOMPARE(board.lbTop->text(), QStringLiteral("헤더"));
    }

    void logoFileDialog() {
        TfmDidMain& board = layOutBoard(0);
        const QString picture = writePicture(u"pick.jpg"_s);
        QStringList filters;
        QString afterChoice;
        QString afterCancel;
        ModalScript script;
        // Two rounds: the first chooses a picture, the second types another name and cancels,
        // which must leave the first choice in the field. Each click on edTitleL returns when its
        // file dialog has closed, so the following steps run inside that click.
        script
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.edTitleL, Qt::LeftButton); })
            .on<QFileDialog>([&](QFileDialog& dialog) {
                filters = dialog.nameFilters();
                // What the operator types; selectFile() leaves a focused entry alone.
                dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(picture);
                // QFileDialog declares accept() protected; called through QDialog it is public and
                // still reaches the file dialog's own version.
                static_cast<QDialog&>(dialog).accept();
            })
            .on<TfmTitle>([&](TfmTitle& form) {
                afterChoice = form.edTitleL->text();
                QTest::mouseClick(form.edTitleL, Qt::LeftButton);
            })
            .on<QFileDialog>([](QFileDialog& dialog) {
                dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QStringLiteral("/elsewhere.png"));
                static_cast<QDialog&>(dialog).reject();
            })
            .on<TfmTitle>([&](TfmTitle& form) {
                afterCancel = form.edTitleL->text();
                QTest::mouseClick(form.imgSave, Qt::LeftButton);
            });
        QTest::mouseDClick(board.lbTop, Qt::LeftButton);
        QVERIFY(script.finished());
        // The first filter is in force when the dialog opens, so the one that covers all three
        // suffixes comes first.
        QCOMPARE(filters, (QStringList{u"All (*.jpg *.jpeg *.png)"_s, u"JPEG Image File (*.jpg)"_s,
                                       u"JPEG Image File (*.jpeg)"_s,
                                       u"PNG graphics from DevExpress (*.png)"_s}));
        QCOMPARE(afterChoice, picture);
        QCOMPARE(afterCancel, picture);
        QCOMPARE(option(u"TITLE_LOGO"_s), picture);
        QVERIFY(!board.imgLogo->pixmap().isNull());
    }

    // Typed, a name that does not exist makes Qt's file dialog open a warning
    // box of its own over it. Nobody answering (the editor idle time), or a
    // stop (the end request), closes that box and every window under it at
    // once; the picker offers nothing that changes files.
    void logoPickerClosesWithItsOwnBoxes_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("idle") << false;
        QTest::newRow("stop") << true;
    }
    void logoPickerClosesWithItsOwnBoxes() {
        QFETCH(bool, stop);
        // Set before the editor opens. The "idle" row runs with 1, and the "stop" row with 0,
        // where the end request is to do the closing.
        qputenv("NUMORA_EDITOR_IDLE", stop ? "0" : "1");
        // Unsets the variable on early returns too, so that a failed check does not carry the idle
        // setting into later tests.
        const auto unset = qScopeGuard([] { qunsetenv("NUMORA_EDITOR_IDLE"); });
        TfmDidMain& board = layOutBoard(0);
        QStringList changesFiles; // what the picker offers that would change files
        QPointer<QMessageBox> warning;
        QElapsedTimer sinceWarning;
        ModalScript script;
        script
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.edTitleL, Qt::LeftButton); })
            .on<QFileDialog>([&](QFileDialog& dialog) {
                // The context menu's "New Folder" follows the button.
                for (const char* name :
                     {"newFolderButton", "qt_rename_action", "qt_delete_action"}) {
                    // An object that is not found counts as offered. Otherwise a changed name
                    // inside Qt would make the check pass without testing anything. "enabled" is
                    // read as a property because the button is a widget and the others are
                    // actions.
                    QObject* offered = dialog.findChild<QObject*>(QLatin1String(name));
                    if (!offered || offered->property("enabled").toBool())
                        changesFiles << QLatin1String(name);
                }
                auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name->setText(folder() + u"no-such-logo.png"_s);
                // Return submits the name, and since no such file exists the warning opens on top
                // of the file dialog.
                QTest::keyClick(name, Qt::Key_Return);
            })
            // Never acts: it keeps the warning from the tests' own closing of
            // unexpected boxes.
            .on<QMessageBox>([](QMessageBox&) {},
                             [&] {
                                 // The condition is asked again and again while the box is open.
                                 // The null check makes sure that the clock starts, and the end
                                 // request is filed, when the box is first seen and not on each
                                 // later call.
                                 if (!warning) {
                                     warning = qobject_cast<QMessageBox*>(
                                         QApplication::activeModalWidget());
                                     sinceWarning.start();
                                     if (stop)
                                         EndRequest::file(0);
                                 }
                                 return false;
                             });
        // Without the rule the box would stay for ever: the test ends it late.
        QTimer bound;
        // After 10 seconds it rejects the topmost modal dialog until none is left, which lets the
        // double-click return and the checks report a failure instead of hanging.
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, this, [] {
            while (auto* top = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                top->reject();
        });
        bound.start(10000);
        QTest::mouseDClick(board.lbTop, Qt::LeftButton);
        // A deleted box has set the QPointer to null; one that still exists must at least be
        // hidden.
        QVERIFY(warning.isNull() || !warning->isVisible());
        // isValid() is false until start() is called, so this fails if the warning never came up.
        QVERIFY(sinceWarning.isValid());
        // Far below the 10 seconds of the bound, so windows closed by that timer fail here.
        QVERIFY2(sinceWarning.elapsed() < 3000,
                 qPrintable(QString::number(sinceWarning.elapsed())));
        QCOMPARE(fmTitle, nullptr);
        QVERIFY2(changesFiles.isEmpty(), qPrintable(changesFiles.join(u' ')));
    }

    // The font dialog keeps the style of its earlier use, presets the font
    // asked for, and the header font chosen in it takes effect with flags
    // that remove no style; the right heading takes the header's font.
    void headerFontFromDialog() {
        TfmDidMain& board = layOutBoard(0); // header "0100": bold and italic
        // Kept for the last check: the footer's dialog is cancelled and the header's choice must
        // not spill over, so this font has to survive the save.
        const QFont downBefore = board.lbDown->font();
        QFont presetFooter;
        qint32 presetFooterColor = 0;
        QFont presetHeader;
        qint32 presetHeaderColor = 0;
        const auto colorOf = [](QFontDialog& dialog) {
            // The colour belongs to FontDialog; QFontDialog, the type that the script steps
            // receive, has none.
            return qobject_cast<FontDialog*>(&dialog)->color();
        };

        ModalScript script;
        script
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.imgFont02, Qt::LeftButton); })
            .on<QFontDialog>([&](QFontDialog& dialog) {
                presetFooter = dialog.currentFont();
                presetFooterColor = colorOf(dialog);
                // Chosen and then cancelled: neither the footer's settings nor the header's preset
                // may take anything from this font, so the header still opens at 36 points and not
                // at 50.
                dialog.setCurrentFont(QFontDatabase::font(u"DejaVu Serif"_s, u"Bold"_s, 50));
                static_cast<QDialog&>(dialog).reject();
            })
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.imgFont01, Qt::LeftButton); })
            .on<QFontDialog>([&](QFontDialog& dialog) {
                presetHeader = dialog.currentFont();
                presetHeaderColor = colorOf(dialog);
                // A font taken from the database carries no underline. Setting it removes the
                // underline left over from the footer, which is why the style is stored as "0000".
                dialog.setCurrentFont(QFontDatabase::font(u"Liberation Sans"_s, u"Regular"_s, 30));
                qobject_cast<FontDialog*>(&dialog)->setColor(0x00FF00);
                static_cast<QDialog&>(dialog).accept();
            })
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.imgSave, Qt::LeftButton); });
        QTest::mouseDClick(board.lbTop, Qt::LeftButton);
        QVERIFY(script.finished());

        // The footer's name, size, colour and flags ("0010": underline).
        QCOMPARE(presetFooter.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(presetFooter.pointSize(), 28);
        QVERIFY(presetFooter.underline());
        QCOMPARE(presetFooterColor, 16711680);
        // The installed font that the header's name stands for, its size and
        // colour, and the underline left from the footer's use of the dialog.
        QCOMPARE(presetHeader.family(), QFontInfo(QFont(QStringLiteral("맑은 고딕"))).family());
        QCOMPARE(presetHeader.pointSize(), 36);
        QVERIFY(presetHeader.underline());
        QCOMPARE(presetHeaderColor, 255);

        QCOMPARE(option(u"TITLE_FONT_NAME"_s), QStringLiteral("Liberation Sans"));
        QCOMPARE(option(u"TITLE_FONT_SIZE"_s), QStringLiteral("30"));
        QCOMPARE(option(u"TITLE_FONT_STYLE"_s), QStringLiteral("0000"));
        QCOMPARE(option(u"TITLE_FONT_COLOR"_s), QString::number(0x00FF00));
        // The footer's keys are written by the save as well and must hold what they held before
        // its cancelled dialog.
        QCOMPARE(option(u"DOWN_FONT_NAME"_s), QStringLiteral("Liberation Sans"));
        QCOMPARE(option(u"DOWN_FONT_SIZE"_s), QStringLiteral("28"));
        QCOMPARE(option(u"DOWN_FONT_STYLE"_s), QStringLiteral("0010"));

        // "0000" adds nothing: the header keeps the bold and italic it had.
        const QFont header = board.lbTop->font();
        QCOMPARE(header.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(header.pixelSize(), PointsToPixels(30));
        QVERIFY(header.bold() && header.italic() && !header.underline());
        QCOMPARE(FontColor(*board.lbTop), 0x00FF00);
        QCOMPARE(board.lbRight->font(), header);
        QCOMPARE(FontColor(*board.lbRight), 0x00FF00);
        QCOMPARE(board.lbDown->font(), downBefore);
    }

    // A header font whose family the operator leaves alone keeps the name
    // that the settings hold, also when that name stands for a substitute.
    void unchangedFamilyKeepsItsName() {
        // The dialog works with the family of the installed substitute. A save that took the name
        // from there would replace 맑은 고딕 in the settings, although the operator changed nothing.
        TfmDidMain& board = layOutBoard(0);
        ModalScript script;
        script
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.imgFont01, Qt::LeftButton); })
            .on<QFontDialog>([](QFontDialog& dialog) { static_cast<QDialog&>(dialog).accept(); })
            .on<TfmTitle>([](TfmTitle& form) { QTest::mouseClick(form.imgSave, Qt::LeftButton); });
        QTest::mouseDClick(board.lbTop, Qt::LeftButton);
        QVERIFY(script.finished());
        QCOMPARE(option(u"TITLE_FONT_NAME"_s), QStringLiteral("맑은 고딕"));
        QCOMPARE(option(u"TITLE_FONT_SIZE"_s), QStringLiteral("36"));
        QCOMPARE(option(u"TITLE_FONT_COLOR"_s), QStringLiteral("255"));
        QCOMPARE(board.lbTop->font().family(), QStringLiteral("맑은 고딕"));
    }
};

// QTEST_MAIN supplies the QApplication that the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestSettingsTitle)
#include "test_settings_title.moc"
