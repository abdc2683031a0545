#include "data/TDM.h"
#include "platform/screen/Fonts.h"
#include "support/BoardReader.h"
#include "support/BoardRun.h"
#include "support/ChimeWav.h"
#include "support/FirebirdServer.h"
#include "support/PosData.h"
#include "support/XServer.h"
#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

// The real board on a real X server of each common size and a real POS
// database with known orders, the board shown as large as the screen allows:
// the numbers on the screen are read back by comparing each number cell of a
// screenshot with the caption drawn in the board's font at the same scale;
// the settings and the exit question open with the mouse at their scaled places.
class E2eBoard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boardOnScreen_data();
    void boardOnScreen();

private:
    FirebirdServer FServer;
};

namespace {

const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

// What numora-screenshot writes of the display, as the screenshots are (RGB32);
// a null image when it fails.
QImage SupportScreenshot(const QString& display) {
    QProcess tool;
    tool.start(QStringLiteral(NUMORA_SCREENSHOT_TOOL),
               {QStringLiteral("--display"), display, QStringLiteral("--auth"),
                QStringLiteral("/dev/null"), QStringLiteral("-")});
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return {};
    return QImage::fromData(tool.readAllStandardOutput(), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

void E2eBoard::initTestCase() {
    const QString error = FServer.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void E2eBoard::boardOnScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("displaySetting");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("3840x2160 full") << QSize(3840, 2160) << 0 << 2.0 << QPoint(0, 0);
    QTest::newRow("1920x1080 full, pixel for pixel") << QSize(1920, 1080) << 0 << 1.0 << QPoint();
    QTest::newRow("1366x768 full, scaled down")
        << QSize(1366, 768) << 0 << 768.0 / 1080 << QPoint(0, 0);
    QTest::newRow("1366x768 compact") << QSize(1366, 768) << 1 << 1.0 << QPoint(171, 0);
    QTest::newRow("1280x1024 compact") << QSize(1280, 1024) << 1 << 1.25 << QPoint(0, 32);
}

void E2eBoard::boardOnScreen() {
    QFETCH(QSize, screen);
    QFETCH(int, displaySetting);
    QFETCH(double, factor);
    QFETCH(QPoint, origin);
    const bool full = displaySetting == 0;
    const QSize layout = full ? QSize(1920, 1080) : QSize(1024, 768);

    QVERIFY(FServer.execSql(ClearPosTables()).isEmpty());
    const QDateTime noon(QDate::currentDate(), QTime(12, 0));
    const QStringList rows = SampleBoardRows(kToday, TDM::ComputerName().left(50), noon);
    const QString sqlError = FServer.execSql(rows);
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));

    XServer x(screen);
    const QString xError = x.start();
    QVERIFY2(xError.isEmpty(), qPrintable(xError));

    BoardRun board;
    QVERIFY(QDir(board.folder()).mkdir(QStringLiteral("wav")));
    QFile wave(board.filePath(QStringLiteral("wav/주문.wav")));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.write(ChimeWav());
    wave.close();
    QVERIFY(board.configure(FServer.host(), displaySetting));
    const QString launchError = board.launch();
    QVERIFY2(launchError.isEmpty(), qPrintable(launchError));
    const qulonglong window = XSession::waitForWindow(QStringLiteral("DID"));
    QVERIFY(window != 0);

    // The board as large as it fits, centred: at a fractional factor the
    // window's place is a whole number of layout pixels, within one screen
    // pixel of the exact centre.
    const ScaledBoard scaled{XSession::windowPosition(window), factor};
    QVERIFY2(
        (scaled.origin - origin).manhattanLength() <= (factor == qRound(factor) ? 0 : 1),
        qPrintable(QStringLiteral("board at %1,%2").arg(scaled.origin.x()).arg(scaled.origin.y())));

    const QStringList candidates{u"117"_s, u"118"_s, u"121"_s, u"130"_s,
                                 u"131"_s, u"122"_s, u"127"_s, u"113"_s};
    const QStringList expected = SampleBoardShown();
    QImage shot;
    QTRY_COMPARE_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ReadBoard(shot, scaled, full, candidates)), expected,
        30000);
    const QString name = QString::fromLatin1(QTest::currentDataTag())
                             .section(u' ', 0, 1)
                             .remove(u',')
                             .replace(u' ', u'_');
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) + QStringLiteral("/e2e_board_%1.png").arg(name));
    // The support's picture of the screen, read through the X server, is
    // what its frame buffer holds, but for the pointer: the server draws it
    // into the frame buffer and leaves it out of an image it is asked for.
    // Checked once, on the screen shown pixel for pixel: a larger picture
    // through PNG takes many seconds on a loaded machine.
    if (screen == QSize(1920, 1080)) {
        qint64 differing = -1;
        const QDeadlineTimer pictured(60000);
        while (differing != 0 && !pictured.hasExpired()) {
            const QImage picture = SupportScreenshot(x.display());
            shot = XSession::screenshot();
            QVERIFY2(!picture.isNull(), "numora-screenshot wrote no picture");
            QCOMPARE(picture.size(), shot.size());
            differing = 0;
            for (int row = 0; row < shot.height(); ++row)
                for (int column = 0; column < shot.width(); ++column)
                    differing += (picture.pixel(column, row) & 0xffffff) !=
                                 (shot.pixel(column, row) & 0xffffff);
            if (differing <= 64 * 64)
                break;
            QTest::qWait(500);
        }
        QVERIFY2(differing >= 0 && differing <= 64 * 64,
                 qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
    }
    // Outside the board the screen stays black.
    const QRect onScreen(scaled.origin, (QSizeF(layout) * factor).toSize());
    if (onScreen.bottom() < screen.height() - 2)
        QCOMPARE(ShareOf(shot,
                         QRect(0, onScreen.bottom() + 2, screen.width(),
                               screen.height() - onScreen.bottom() - 2),
                         Qt::black, 8),
                 1.0);

    // A station finishes another order: it takes the first place at the next refresh.
    QVERIFY(FServer
                .execSql({OrderRow(kToday, 4, u"122"_s, u"4"_s),
                          KdsRow(kToday, 4, u"주방 2"_s, 2, noon.addSecs(60))})
                .isEmpty());
    const QStringList next{u"122"_s, u"121"_s, u"118"_s, u"117"_s, u""_s, u""_s,
                           u"131"_s, u"130"_s, u""_s,    u""_s,    u""_s};
    QTRY_COMPARE_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ReadBoard(shot, scaled, full, candidates)), next, 30000);

    // The right column's heading opens the option editor, 1024 by 768 in the
    // middle of the board; its close button shuts it.
    const QRect rightHeading = full ? QRect(1469, 0, 451, 100) : QRect(783, 0, 241, 45);
    XSession::click(scaled.at(rightHeading.center()), 2);
    const QRect editor(QPoint((layout.width() - 1024) / 2, (layout.height() - 768) / 2),
                       QSize(1024, 768));
    QTRY_VERIFY_WITH_TIMEOUT((shot = XSession::screenshot(),
                              CentredPanel(shot, scaled, QRect(editor.topLeft(), QSize(1024, 72)),
                                           QRect(QPoint(), layout))),
                             20000);
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) +
              QStringLiteral("/e2e_board_%1_option.png").arg(name));
    XSession::click(scaled.at(editor.topLeft() + QPoint(954 + 30, 9 + 30)));
    const QRect header = full ? QRect(0, 0, 1469, 100) : QRect(0, 0, 783, 45);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), ShareOf(shot, scaled.inside(header), Qt::yellow) > 0.01),
        20000);

    // The logo asks the exit question; OK ends the program with 0.
    const QRect logo = full ? QRect(1470, 930, 450, 150) : QRect(784, 658, 240, 110);
    XSession::click(scaled.at(logo.center()), 2);
    const QRect panel = full ? QRect(660, 380, 600, 320) : QRect(212, 224, 600, 320);
    QTRY_VERIFY_WITH_TIMEOUT(
        (shot = XSession::screenshot(), CentredPanel(shot, scaled, panel, QRect(QPoint(), layout))),
        20000);
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) +
              QStringLiteral("/e2e_board_%1_exit.png").arg(name));
    const QPoint ok = full ? QPoint(882, 649) : QPoint(434, 490);
    XSession::click(scaled.at(ok));
    QVERIFY(board.waitForFinished(30000));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

int main(int argc, char* argv[]) {
    // Only the board draws on the X server; this process draws the expected
    // captions off screen, with the fonts the board uses.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallFontSubstitutes();
    E2eBoard test;
    return QTest::qExec(&test, argc, argv);
}

#include "e2e_board.moc"
