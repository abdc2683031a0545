#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "platform/firebird/Firebird.h"
#include "platform/text/Text.h"
#include "support/BoardRun.h"
#include "support/FirebirdServer.h"
#include "support/PosData.h"
#include "support/XSession.h"

#include <QtTest>

using namespace Qt::StringLiterals;

using namespace numora;
using numora::test::BoardRun;
using numora::test::FirebirdServer;
using numora::test::ShareOf;
using numora::test::XSession;

// The settings screens of the real program on a real X server, opened with
// the mouse over the running board.
class E2eSettings : public QObject {
    Q_OBJECT

private slots:
    void headerEditorOverDarkenedBoard();
    void optionEditorOverDarkenedBoard();
};

namespace {

// The board as the veil shows it: 133 of 255 black over the colour.
QColor veiled(QColor colour) {
    const auto v = [](int c) { return c * (255 - 133) / 255; };
    return QColor(v(colour.red()), v(colour.green()), v(colour.blue()));
}

// A setting of the board's Option.Ini, as the editors stored it.
QString option(const BoardRun& board, const QString& key) {
    return ProfileFile::read(board.filePath(QStringLiteral("Option.Ini")), u"DID"_s, key)
        .value_or(u"<missing>"_s);
}

} // namespace

void E2eSettings::headerEditorOverDarkenedBoard() {
    if (!XSession::available())
        QSKIP("needs an X server (DISPLAY)");
    FirebirdServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    BoardRun board;
    QVERIFY(board.configure(server.host(), 0));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QVERIFY(XSession::waitForWindow(QStringLiteral("DID")) != 0);

    const QRect header(0, 0, 1469, 100);
    const QRect footer(0, 1000, 1469, 80);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, header, Qt::yellow) > 0.01), 20000);

    // A double-click on the header opens the editor over the darkened board.
    XSession::click(QPoint(300, 50), 2);
    const QRect panel(682, 287, 556, 506);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, panel, Qt::white, 20) > 0.6), 20000);
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) + QStringLiteral("/e2e_settings_title.png"));
    // The board stays visible beneath the veil: its header and footer texts
    // show darkened, nowhere at full brightness.
    QCOMPARE(ShareOf(shot, header, Qt::yellow), 0.0);
    QVERIFY(ShareOf(shot, header, veiled(Qt::yellow), 20) > 0.01);
    QCOMPARE(ShareOf(shot, footer, Qt::white), 0.0);
    QVERIFY(ShareOf(shot, footer, veiled(Qt::white), 20) > 0.005);
    // The panel's border and the edits, each holding the text that the board shows.
    QVERIFY(ShareOf(shot, QRect(680, 285, 560, 2), QColor(168, 41, 80), 10) > 0.9);
    for (const int top : {384, 449, 514})
        QVERIFY(ShareOf(shot, QRect(837, top, 357, 50), Qt::black, 100) > 0.01);
    QVERIFY(ShareOf(shot, QRect(837, 579, 357, 50), QColor(0xF8, 0xF8, 0xF8), 4) > 0.99);

    // A new header typed and saved: written, and shown at once without the veil.
    XSession::click(QPoint(837 + 178, 384 + 25), 1);
    XSession::key(QStringLiteral("ctrl+a"));
    XSession::type(QStringLiteral("E2E HEADER"));
    XSession::click(QPoint(991 + 90, 711 + 30), 1);
    QTRY_COMPARE_WITH_TIMEOUT(option(board, QStringLiteral("TITLE_MAIN")),
                              QStringLiteral("E2E HEADER"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, header, Qt::yellow) > 0.01), 20000);
    QVERIFY(ShareOf(shot, panel, Qt::white, 20) < 0.6);
}

void E2eSettings::optionEditorOverDarkenedBoard() {
    if (!XSession::available())
        QSKIP("needs an X server (DISPLAY)");
    FirebirdServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString pcKey = TDM::ComputerName().left(50);
    const QString seeded = server.execSql({numora::test::OptionRow(1000, pcKey, 0, u"전체 ALL"_s),
                                           numora::test::OptionRow(1004, pcKey, 5, u""_s)});
    QVERIFY2(seeded.isEmpty(), qPrintable(seeded));
    BoardRun board;
    QVERIFY(board.configure(server.host(), 0));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    QVERIFY(XSession::waitForWindow(QStringLiteral("DID")) != 0);

    const QRect header(0, 0, 1469, 100);
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, header, Qt::yellow) > 0.01), 20000);

    // A double-click on the right column's heading opens the editor, 1024 by
    // 768 in the middle of the darkened board.
    XSession::click(QPoint(1700, 50), 2);
    const QPoint editor(448, 156);
    const QRect heading(editor, QSize(500, 70));
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, heading, Qt::white, 20) > 0.7), 20000);
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) + QStringLiteral("/e2e_settings_option.png"));
    QCOMPARE(ShareOf(shot, header, Qt::yellow), 0.0);
    QVERIFY(ShareOf(shot, header, veiled(Qt::yellow), 20) > 0.01);
    QVERIFY(ShareOf(shot, QRect(1469, 0, 1, 150), veiled(Qt::white), 20) > 0.9);

    // The stored options are ticked: the station's mark and its set button,
    // the blink time in its spin edit; the colours are off, their buttons hidden.
    const QColor mark(41, 121, 214);
    const auto row = [editor](int position, int left, int width) {
        return QRect(editor + QPoint(left, 85 + 70 * position), QSize(width, 40));
    };
    QVERIFY(ShareOf(shot, row(0, 49, 24), mark, 30) > 0.3);
    QVERIFY(ShareOf(shot, row(1, 49, 24), mark, 30) < 0.05);
    QVERIFY(ShareOf(shot, row(0, 431, 63), QColor(0xF8, 0xF8, 0xF8), 4) < 0.5);
    QVERIFY(ShareOf(shot, row(1, 431, 63), QColor(0xF8, 0xF8, 0xF8), 4) > 0.95);
    QVERIFY(ShareOf(shot, row(4, 431, 65), Qt::white, 10) > 0.3);

    // Waiting numbers switched on and saved: the row is written, and after the
    // message the board shows again without the veil.
    XSession::click(row(3, 39, 412).center());
    XSession::click(editor + QPoint(435 + 73, 699 + 30));
    QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(),
                              ShareOf(shot, QRect(700, 420, 500, 150), Qt::white, 20) > 0.5),
                             20000);
    XSession::click(QPoint(902 + 58, 613 + 36));
    const auto waitingNumbersStored = [&server, &pcKey] {
        fb::Database db;
        server.attach(db);
        fb::Transaction transaction(db);
        fb::DataSet rows(db, transaction);
        rows.setSelectSql(QStringLiteral("select Op_Idx from SS_Option_KDS where Op_Kpc_Name = ") +
                          QuotedStr(pcKey) + QStringLiteral(" order by Op_Idx"));
        rows.open();
        QStringList indexes;
        for (; !rows.eof(); rows.next())
            indexes << rows.fieldAsString(QStringLiteral("Op_Idx"));
        return indexes;
    };
    QTRY_COMPARE_WITH_TIMEOUT(waitingNumbersStored(),
                              (QStringList{u"1000"_s, u"1003"_s, u"1004"_s}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, header, Qt::yellow) > 0.01), 20000);
    QVERIFY(ShareOf(shot, heading, Qt::white, 20) < 0.1);
}

QTEST_GUILESS_MAIN(E2eSettings)
#include "e2e_settings.moc"
