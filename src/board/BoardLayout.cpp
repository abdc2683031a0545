/*
 * Places and styles the board's controls in one pass, taking texts, fonts and colours from the ini
 * file and sizes from the form. Run calls the steps in an order they depend on: each later step
 * reads sizes, fonts or colours that an earlier one has set on the widgets. Bad numbers and
 * unreadable logos are collected in FProblems instead of stopping the pass. The two Arrange
 * functions need only the form, but its panels must have their sizes by then.
 */
#include "board/BoardLayout.h"

#include "board/LabelStyle.h"
#include "board/LogoPicture.h"
#include "board/TfmDidMain.h"
#include "data/TIniInfo.h"
#include "platform/screen/ScreenScale.h"
#include "ui/Clickable.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

#include <stdexcept>

namespace numora {

namespace {

const QString kSection = QStringLiteral("DID");
constexpr qint32 kWhite = 16777215;
// 65535 is 0x00FFFF, which is yellow only when the lowest byte is red; read as RGB it would be
// cyan. Colours in the ini file are passed on in the same form as these defaults.
constexpr qint32 kYellow = 65535;

void setPanelColor(QWidget& panel, const QColor& color) {
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, color);
    panel.setPalette(palette);
    // Without this a plain child widget does not paint its palette's window colour, and the panel
    // would show what lies behind it.
    panel.setAutoFillBackground(true);
}

// The prefix already ends in 0, so "lbOrder0" and 3 give "lbOrder03"; n has to stay a single
// digit. A missing label is thrown as a logic_error, which Run does not catch.
QLabel& numberLabel(const TfmDidMain& form, const QString& prefix, int n) {
    QLabel* label = form.label(prefix + QString::number(n));
    if (!label)
        throw std::logic_error("number label missing");
    return *label;
}

} // namespace

BoardLayout::BoardLayout(TfmDidMain& form, TIniInfo& config, QString programFolder,
                         std::function<void(const QString&)> showPercent)
    : FForm(form), FConfig(config), FProgramFolder(std::move(programFolder)),
      FShowPercent(std::move(showPercent)) {}

QString BoardLayout::setting(const QString& key, const QString& defaultValue) {
    // The ini object is held by reference and can be turned to another file elsewhere, so the file
    // is chosen again before each read.
    FConfig.use(QStringLiteral("Option.Ini"));
    return FConfig.ReadString(kSection, key, defaultValue);
}

int BoardLayout::number(const QString& key, int defaultValue) {
    // The default makes the trip through text as well: a missing key with default 40 reads as "40"
    // and converts without a problem being noted. A value that does not convert adds its message
    // and yields the default.
    const QString text = setting(key, QString::number(defaultValue));
    try {
        return StrToInt(text);
    } catch (const std::runtime_error& error) {
        FProblems << QString::fromUtf8(error.what());
        return defaultValue;
    }
}

QStringList BoardLayout::Run() {
    FProblems.clear();
    const bool full = FForm.FDisplaySetting() == FullLayout;
    // The panels come first because the rest measures itself against them. The header precedes the
    // right heading, which copies its font and colour, and the logo frame precedes the ready
    // labels, which fill the height it leaves.
    layOutPanels(full);
    layOutHeader(full);
    layOutRightHeading();
    if (FShowPercent)
        FShowPercent(QStringLiteral("80"));
    loadLogo(full);
    layOutFooter(full);
    ArrangeOrderLabels(FForm);
    if (FShowPercent)
        FShowPercent(QStringLiteral("90"));
    ArrangeReadyLabels(FForm);
    if (FShowPercent)
        FShowPercent(QStringLiteral("100"));
    return FProblems;
}

void BoardLayout::layOutPanels(bool full) {
    const int clientWidth = FForm.width();
    const int clientHeight = FForm.height();
    const int rightWidth = full ? 451 : 241;
    // In a full layout of 1920 by 1080 the right panel starts at x 1469, the footer at y 1000, and
    // the body is left with 1469 by 900 below the 100-pixel header.
    FForm.pnlRight->setGeometry(clientWidth - rightWidth, 0, rightWidth, clientHeight);
    setPanelColor(*FForm.pnlRight, Qt::black);

    const int bodyWidth = clientWidth - rightWidth;
    const int topHeight = full ? 100 : 45;
    FForm.pnlTop->setGeometry(0, 0, bodyWidth, topHeight);
    setPanelColor(*FForm.pnlTop, Qt::black);
    FForm.lbTop->setGeometry(0, 0, bodyWidth, topHeight);

    const int downHeight = full ? 80 : 45;
    FForm.pnlDown->setGeometry(0, clientHeight - downHeight, bodyWidth, downHeight);
    setPanelColor(*FForm.pnlDown, Qt::black);
    FForm.lbDown->setGeometry(0, 0, bodyWidth, downHeight);

    FForm.pnlBody->setGeometry(0, topHeight, bodyWidth, clientHeight - topHeight - downHeight);
    setPanelColor(*FForm.pnlBody, Qt::black);

    // The width set here is read back by the right heading, the logo frame and the ready labels,
    // so a thicker line moves or narrows them too.
    FForm.pnlLine->setGeometry(0, 0, 1, clientHeight);
    setPanelColor(*FForm.pnlLine, Qt::white);
}

void BoardLayout::layOutHeader(bool full) {
    QLabel& lbTop = *FForm.lbTop;
    lbTop.setText(setting(QStringLiteral("TITLE_MAIN"), QStringLiteral("주문번호/ORDER NO.")));
    SetFontName(lbTop, setting(QStringLiteral("TITLE_FONT_NAME"), QStringLiteral("맑은 고딕")));
    // Only the size has a key for each layout; name, style and colour are shared by both.
    SetFontPoints(lbTop, full ? number(QStringLiteral("TITLE_FONT_SIZE"), 40)
                              : number(QStringLiteral("TITLE_FONT_SIZE_MINI"), 20));
    ApplyStyleFlags(lbTop, setting(QStringLiteral("TITLE_FONT_STYLE"), QStringLiteral("1000")));
    SetFontColor(lbTop, number(QStringLiteral("TITLE_FONT_COLOR"), kYellow));
}

void BoardLayout::layOutRightHeading() {
    QLabel& lbRight = *FForm.lbRight;
    lbRight.setText(setting(QStringLiteral("TITLE_RIGHT"), QStringLiteral("준비중/Preparing")));
    // The right heading has no font or colour keys of its own; it follows whatever layOutHeader
    // has just put on lbTop.
    lbRight.setFont(FForm.lbTop->font());
    SetFontColor(lbRight, FontColor(*FForm.lbTop));
    const int lineWidth = FForm.pnlLine->width();
    lbRight.setGeometry(lineWidth, 0, FForm.pnlRight->width() - lineWidth, FForm.pnlTop->height());
}

void BoardLayout::loadLogo(bool full) {
    const QString path = setting(QStringLiteral("TITLE_LOGO"), QString());
    const QString file = LogoFile(path, FProgramFolder);
    // Cleared first, so a setting that is empty, names no file or cannot be read leaves no earlier
    // picture. Only an unreadable picture is noted as a problem; an absent file is passed over
    // silently.
    FForm.imgLogo->clear();
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        const QImage picture = ReadLogoPicture(file);
        if (picture.isNull())
            FProblems << LogoFailure(path);
        else
            FForm.imgLogo->setPixmap(QPixmap::fromImage(picture));
    }
    const int lineWidth = FForm.pnlLine->width();
    const int frameHeight = full ? 150 : 110;
    // The frame is placed with or without a picture, as ArrangeReadyLabels subtracts its height.
    FForm.pnlImge->setGeometry(lineWidth, FForm.pnlRight->height() - frameHeight,
                               FForm.pnlRight->width() - lineWidth, frameHeight);
    FForm.imgLogo->setGeometry(0, 0, FForm.pnlImge->width(), frameHeight);
}

void BoardLayout::layOutFooter(bool full) {
    QLabel& lbDown = *FForm.lbDown;
    lbDown.setText(setting(QStringLiteral("TITLE_DOWN"),
                           QStringLiteral("영수증 상단의 주문번호를 확인하세요")));
    SetFontName(lbDown, setting(QStringLiteral("DOWN_FONT_NAME"), QStringLiteral("맑은 고딕")));
    SetFontPoints(lbDown, full ? number(QStringLiteral("DOWN_FONT_SIZE"), 30)
                               : number(QStringLiteral("DOWN_FONT_SIZE_MINI"), 20));
    ApplyStyleFlags(lbDown, setting(QStringLiteral("DOWN_FONT_STYLE"), QStringLiteral("1000")));
    SetFontColor(lbDown, number(QStringLiteral("DOWN_FONT_COLOR"), kWhite));
}

void ArrangeOrderLabels(TfmDidMain& form) {
    const bool full = form.FDisplaySetting() == FullLayout;
    // Two columns by three rows in whole pixels: a body of 1469 by 900 gives cells of 734 by 300,
    // with one pixel column left over at the right.
    const int w = form.pnlBody->width() / 2;
    const int h = form.pnlBody->height() / 3;
    const QString prefix = QStringLiteral("lbOrder0");

    QLabel& first = numberLabel(form, prefix, 1);
    first.setGeometry(0, 0, w, h);
    QFont font = first.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    first.setFont(font);
    SetFontColor(first, kWhite);
    // Has to leave a pixel size in the font, since the other five labels copy pixelSize(), which
    // Qt reports as -1 for a font sized in points.
    SetFontPoints(first, full ? 220 : 130);
    first.clear();

    QLabel& second = numberLabel(form, prefix, 2);
    second.setGeometry(w, 0, w, h);
    QFont secondFont = second.font();
    secondFont.setFamily(first.font().family());
    secondFont.setPixelSize(first.font().pixelSize());
    second.setFont(secondFont);
    SetFontColor(second, kWhite);
    second.clear();

    const struct {
        int n;
        int left;
        int top;
    } cells[] = {{3, 0, h}, {4, w, h}, {5, 0, 2 * h}, {6, w, 2 * h}};
    for (const auto& cell : cells) {
        QLabel& label = numberLabel(form, prefix, cell.n);
        label.setGeometry(cell.left, cell.top, w, h);
        QFont cellFont = label.font();
        // Only family and size are copied from the first label; bold, italic and the like stay as
        // each label already has them.
        cellFont.setFamily(first.font().family());
        cellFont.setPixelSize(first.font().pixelSize());
        label.setFont(cellFont);
        SetFontColor(label, FontColor(second));
        label.clear();
    }
}

void ArrangeReadyLabels(TfmDidMain& form) {
    const bool full = form.FDisplaySetting() == FullLayout;
    const int w = form.pnlRight->width() - form.pnlLine->width();
    // Five equal rows between heading and logo frame. With heights of 1080, 100 and 150 a row is
    // 166 pixels: the first starts at y 100 and the fifth at 764, ending at 930 where the frame
    // begins. Any remainder of the division stays as a gap above the frame.
    const int h = (form.pnlRight->height() - form.lbRight->height() - form.pnlImge->height()) / 5;
    for (int n = 1; n <= 5; ++n) {
        QLabel& label = numberLabel(form, QStringLiteral("lbReady0"), n);
        label.setGeometry(0, (n - 1) * h + form.lbRight->height(), w, h);
        SetFontColor(label, kWhite);
        SetFontPoints(label, full ? 110 : 80);
    }
    for (int n = 1; n <= 5; ++n)
        numberLabel(form, QStringLiteral("lbReady0"), n).clear();
}

} // namespace numora
