/*
 * Checks the arithmetic that fits a fixed layout to a screen, the reading of NUMORA_SCALE, and
 * what ApplyScreenScale leaves in the environment for Qt. A factor comes either from the setting
 * or from the screen size; LayoutOnScreen then turns it into a centred rectangle. The environment
 * is shared by all the tests in the process, so those that change it clear their variables again,
 * and a later test relies on finding them unset.
 */
#include "platform/screen/ScreenScale.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include <optional>

using namespace numora;

// Needed so that test data columns can hold the type, where an empty value means that no factor is
// given.
Q_DECLARE_METATYPE(std::optional<double>)

// The factor and the place of the scaled layout for the screens that boards
// are shown on, the installation setting that forces the factor, and the
// exact centring of windows.
class TestScreenScale : public QObject {
    Q_OBJECT

private slots:
    void layoutOnScreen_data();
    void layoutOnScreen();
    void scaleSetting_data();
    void scaleSetting();
    void forcedFactorIsSetWithoutReadingTheScreen_data();
    void forcedFactorIsSetWithoutReadingTheScreen();
    void offscreenIsLeftToQt();
    void windowCentredExactly();
};

void TestScreenScale::layoutOnScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("displaySetting");
    QTest::addColumn<std::optional<double>>("forced");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QRect>("placed");

    // Empty, so the factor is the smaller of screen width over layout width and screen height over
    // layout height.
    const std::optional<double> automatic;
    QTest::newRow("1920x1080 full: pixel for pixel")
        << QSize(1920, 1080) << 0 << automatic << 1.0 << QRect(0, 0, 1920, 1080);
    QTest::newRow("3840x2160 full: fills it")
        << QSize(3840, 2160) << 0 << automatic << 2.0 << QRect(0, 0, 3840, 2160);
    QTest::newRow("2560x1440 full")
        << QSize(2560, 1440) << 0 << automatic << 4.0 / 3 << QRect(0, 0, 2560, 1440);
    // The height decides: 768 / 1080 is about 0.711, and 1920 times that is 1365.33, rounded to
    // 1365. The one spare column is halved to 0, so the layout starts at the left edge.
    QTest::newRow("1366x768 full: smaller than the layout, scaled down")
        << QSize(1366, 768) << 0 << automatic << 768.0 / 1080 << QRect(0, 0, 1365, 768);
    QTest::newRow("1280x1024 full: bars above and below")
        << QSize(1280, 1024) << 0 << automatic << 1280.0 / 1920 << QRect(0, 152, 1280, 720);
    // 1080 / 1920 is 0.5625, and 1080 times that is 607.5, rounded up to 608. The bar above is
    // (1920 - 608) / 2 = 656.
    QTest::newRow("1080x1920 portrait, full: the width decides")
        << QSize(1080, 1920) << 0 << automatic << 0.5625 << QRect(0, 656, 1080, 608);
    // The width would allow 1.33 but the height only 1, so the layout keeps its size and is
    // centred: (1366 - 1024) / 2 = 171.
    QTest::newRow("1366x768 compact")
        << QSize(1366, 768) << 1 << automatic << 1.0 << QRect(171, 0, 1024, 768);
    QTest::newRow("1280x1024 compact: bars above and below")
        << QSize(1280, 1024) << 1 << automatic << 1.25 << QRect(0, 32, 1280, 960);
    QTest::newRow("1920x1080 compact: bars left and right")
        << QSize(1920, 1080) << 1 << automatic << 1.40625 << QRect(240, 0, 1440, 1080);
    // The 2625 spare rows are odd: half of them is 1312.5, and the place is cut to 1312.
    QTest::newRow("2160x3840 portrait, full: the width decides")
        << QSize(2160, 3840) << 0 << automatic << 1.125 << QRect(0, 1312, 2160, 1215);
    QTest::newRow("any other display setting is compact")
        << QSize(2048, 1536) << 7 << automatic << 2.0 << QRect(0, 0, 2048, 1536);
    QTest::newRow("NUMORA_SCALE 1 on 3840x2160: today's look in the middle")
        << QSize(3840, 2160) << 0 << std::optional<double>(1) << 1.0 << QRect(960, 540, 1920, 1080);
    // A forced factor is not limited to what fits: 1920 * 1.5 = 2880 is 960 too wide, so the left
    // edge lies at -480 and both sides are cut alike.
    QTest::newRow("NUMORA_SCALE larger than the screen: the middle shows")
        << QSize(1920, 1080) << 0 << std::optional<double>(1.5) << 1.5
        << QRect(-480, -270, 2880, 1620);
    QTest::newRow("NUMORA_SCALE 0.5 on 1920x1080: a quarter of the screen")
        << QSize(1920, 1080) << 0 << std::optional<double>(0.5) << 0.5 << QRect(480, 270, 960, 540);
}

void TestScreenScale::layoutOnScreen() {
    QFETCH(QSize, screen);
    QFETCH(int, displaySetting);
    QFETCH(std::optional<double>, forced);
    QFETCH(double, factor);
    QFETCH(QRect, placed);
    const QSize layout = LayoutSize(displaySetting);
    const double found = scaleFactor(screen, layout, forced);
    QCOMPARE(found, factor);
    // Placed with the factor just found rather than the expected one, so the two functions are
    // tested as they work together.
    QCOMPARE(LayoutOnScreen(screen, layout, found), placed);
}

void TestScreenScale::scaleSetting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("factor");
    QTest::newRow("whole") << "2" << std::optional<double>(2);
    QTest::newRow("fraction, blanks around") << " 1.5 " << std::optional<double>(1.5);
    QTest::newRow("one") << "1" << std::optional<double>(1);
    // An empty text gives no factor, just as an unusable one does.
    QTest::newRow("empty") << "" << std::optional<double>();
    QTest::newRow("zero") << "0" << std::optional<double>();
    QTest::newRow("below one") << "0.75" << std::optional<double>(0.75);
    QTest::newRow("below the smallest") << "0.1" << std::optional<double>();
    QTest::newRow("above the largest") << "100" << std::optional<double>();
    QTest::newRow("negative") << "-2" << std::optional<double>();
    // Refused as a whole; reading only the part before the comma would give 1.
    QTest::newRow("decimal comma") << "1,5" << std::optional<double>();
    QTest::newRow("word") << "auto" << std::optional<double>();
    // Qt's number parsing accepts nan and inf, so they have to be refused after it. A nan is
    // neither below nor above any limit, so a check for values outside the range would let it
    // through.
    QTest::newRow("not a number") << "nan" << std::optional<double>();
    QTest::newRow("infinite") << "inf" << std::optional<double>();
}

void TestScreenScale::scaleSetting() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, factor);
    QCOMPARE(ParseScaleSetting(text), factor);
}

void TestScreenScale::forcedFactorIsSetWithoutReadingTheScreen_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QByteArray>("qtFactor");
    QTest::newRow("above one: all Qt's") << QByteArray("1.5") << 1.5 << QByteArray("1.5");
    // Qt paints nothing below its factor 1: the rest is the board stage's.
    QTest::newRow("below one: the stage's") << QByteArray("0.5") << 0.5 << QByteArray("1");
}

void TestScreenScale::forcedFactorIsSetWithoutReadingTheScreen() {
    QFETCH(QByteArray, setting);
    QFETCH(double, factor);
    QFETCH(QByteArray, qtFactor);
    qputenv("NUMORA_SCALE", setting);
    // Cleared first, so that the value compared below can only come from the call.
    qunsetenv("QT_SCALE_FACTOR");
    const std::optional<double> found = ApplyScreenScale(LayoutSize(0));
    // Cleared before the first comparison, because a failing QCOMPARE returns at once and would
    // leave the setting to the tests after it.
    qunsetenv("NUMORA_SCALE");
    QCOMPARE(found, std::optional<double>(factor));
    // The two parts multiply back to the whole factor: 1 * 1.5 in the first row, 0.5 * 1 in the
    // second.
    QCOMPARE(StagePartOf(factor) * QtPartOf(factor), factor);
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), qtFactor);
    QCOMPARE(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0"));
    // offscreenIsLeftToQt runs next and requires this variable to be unset.
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
}

void TestScreenScale::offscreenIsLeftToQt() {
    // Tests and tools run off screen: no X server is asked and nothing is set.
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    qunsetenv("NUMORA_SCALE");
    QCOMPARE(ApplyScreenScale(LayoutSize(1)), std::optional<double>());
    QVERIFY(!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
    QCOMPARE(ScreenSizeBeforeStart(), std::optional<QSize>());
}

void TestScreenScale::windowCentredExactly() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Odd sizes make the halving inexact on a screen of even size: a width of 1920 would give
    // (1920 - 561) / 2 = 679, cut from 679.5.
    window.setFixedSize(561, 313);
    CentreOnScreen(window);
    QCOMPARE(window.pos(),
             screen.topLeft() + QPoint((screen.width() - 561) / 2, (screen.height() - 313) / 2));
    window.show();
    // Showing the window must not move it. Having no frame, its geometry starts at the same point
    // as its position.
    QCOMPARE(window.geometry(), QRect(window.pos(), QSize(561, 313)));
}

// The application is created before the first test runs, so Qt has read its scale variables by
// then and the tests that set them do not rescale it.
QTEST_MAIN(TestScreenScale)
#include "test_screen_scale.moc"
