#include "data/ProfileFile.h"
#include "data/TDM.h"
#include "platform/Fonts.h"
#include "support/BoardProcess.h"
#include "support/ChimeWav.h"
#include "support/FirebirdServer.h"
#include "support/PosData.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace numora;
using namespace numora::test;

// The real board on a real X server and a real POS database with known
// orders: the numbers on the screen are read back by comparing each number
// cell of a screenshot with the caption drawn in the board's font.
class E2eBoard : public QObject {
    Q_OBJECT

private slots:
    void knownOrdersOnScreen();
};

namespace {

const QString kToday = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

// The compact layout's number labels on the board, their font heights, and
// how many of their left columns something else covers.
struct Cell {
    QRect rect;
    int pixelSize;
    int coveredLeft;
};

Cell readyCell(int n) {
    const int k = n - 1;
    return {QRect((k % 2) * 391, 45 + (k / 2) * 226, 391, 226), 173, 0};
}

Cell preparingCell(int n) {
    // The right column's dividing line shows through the first column.
    return {QRect(783, 45 + (n - 1) * 122, 240, 122), 107, 2};
}

QRect visiblePart(const Cell& cell) {
    return QRect(QPoint(cell.coveredLeft, 0), cell.rect.size() - QSize(cell.coveredLeft, 0));
}

// A caption drawn as the board draws it: centred in its label, bold "Arial",
// white on black; only the part that the board leaves visible.
QImage rendered(const QString& caption, const Cell& cell) {
    QImage image(cell.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(cell.pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, caption);
    painter.end();
    return image.copy(visiblePart(cell));
}

// Share of agreeing ink: the pixels bright in both over those bright in either.
double inkOverlap(const QImage& a, const QImage& b) {
    int both = 0;
    int either = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inkA = qGray(a.pixel(x, y)) > 128;
            const bool inkB = qGray(b.pixel(x, y)) > 128;
            both += inkA && inkB;
            either += inkA || inkB;
        }
    return either == 0 ? 1.0 : double(both) / either;
}

// The caption among the candidates that the cell of the screenshot shows,
// or empty when none matches closely. The same caption drawn the same way
// agrees in nearly every pixel; a number with one other digit stays far below.
QString readCell(const QImage& shot, QPoint board, const Cell& cell,
                 const QStringList& candidates) {
    const QImage seen = shot.copy(visiblePart(cell).translated(cell.rect.topLeft() + board));
    QString best;
    double bestScore = 0.95;
    for (const QString& candidate : candidates) {
        const double score = inkOverlap(seen, rendered(candidate, cell));
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

QStringList readBoard(const QImage& shot, QPoint board, const QStringList& candidates) {
    QStringList texts;
    for (int n = 1; n <= 6; ++n)
        texts << readCell(shot, board, readyCell(n), candidates);
    for (int n = 1; n <= 5; ++n)
        texts << readCell(shot, board, preparingCell(n), candidates);
    return texts;
}

} // namespace

void E2eBoard::knownOrdersOnScreen() {
    if (!XSession::available())
        QSKIP("needs an X server (DISPLAY)");
    FirebirdServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QDateTime noon(QDate::currentDate(), QTime(12, 0));
    QStringList rows{RegisterRow(kToday),
                     OptionRow(1000, TDM::ComputerName().left(50), 0, QStringLiteral("전체 ALL"))};
    const QStringList ready{"117", "118", "121"}; // oldest first
    for (int i = 0; i < ready.size(); ++i)
        rows << OrderRow(kToday, i + 1, ready[i], QString::number(i + 1))
             << KdsRow(kToday, i + 1, QStringLiteral("주방 1"), 2, noon.addSecs(i));
    rows << OrderRow(kToday, 10, "130", "10") << KdsRow(kToday, 10, "주방 1", 1, noon)
         << OrderRow(kToday, 11, "131", "11") << KdsRow(kToday, 11, "주방 2", 1, noon.addSecs(5));
    const QString sqlError = server.execSql(rows);
    QVERIFY2(sqlError.isEmpty(), qPrintable(sqlError));

    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/");
    QVERIFY(QFile::copy(QStringLiteral(NUMORA_BINARY), folder + QStringLiteral("NUMORA")));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("wav")));
    QFile wave(folder + QStringLiteral("wav/주문.wav"));
    QVERIFY(wave.open(QIODevice::WriteOnly));
    wave.write(ChimeWav());
    wave.close();
    QVERIFY(ProfileFile::write(folder + "Config.Ini", "SERVER", "SERVER_IP_NAME", server.host()));
    QVERIFY(ProfileFile::write(folder + "Option.Ini", "DID", "DISPLAY_SETTING", "1"));

    const QProcessEnvironment env = BoardEnvironment(QStringLiteral("xcb"));
    QProcess board;
    board.setProcessEnvironment(env);
    board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    board.start(folder + QStringLiteral("NUMORA"), {});
    QVERIFY(board.waitForStarted());
    const qulonglong window = XSession::waitForWindow(QStringLiteral("DID"));
    QVERIFY(window != 0);
    const QPoint at = XSession::windowPosition(window);

    const QStringList candidates{"117", "118", "121", "130", "131", "122", "127", "113"};
    const QStringList expected{"121", "118", "117", "", "", "", "131", "130", "", "", ""};
    QImage shot;
    QTRY_COMPARE_WITH_TIMEOUT((shot = XSession::screenshot(), readBoard(shot, at, candidates)),
                              expected, 30000);
    shot.save(QStringLiteral(NUMORA_BUILD_DIR) + QStringLiteral("/e2e_board.png"));

    // A station finishes another order: it takes the first place at the next refresh.
    QVERIFY(server
                .execSql({OrderRow(kToday, 4, "122", "4"),
                          KdsRow(kToday, 4, "주방 2", 2, noon.addSecs(60))})
                .isEmpty());
    const QStringList next{"122", "121", "118", "117", "", "", "131", "130", "", "", ""};
    QTRY_COMPARE_WITH_TIMEOUT((shot = XSession::screenshot(), readBoard(shot, at, candidates)),
                              next, 30000);

    // Ended as a service manager ends it.
    board.terminate();
    QVERIFY(board.waitForFinished(10000));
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
