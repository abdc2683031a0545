/*
 * Paints the whole editor as one picture and lays real controls over it: the panel, frames and
 * buttons are drawn at fixed rectangles, and FormCreate puts line edits and transparent click
 * areas on those same rectangles, so picture and controls must move together. The caller fills the
 * edits and font fields before the dialog runs. The default button and the font dialogs change
 * them in place, and the save handler copies the trimmed texts into the result fields. Neither the
 * settings file nor the board is touched here; the caller does that after an accepted result.
 */
#include "settings/TfmTitle.h"

#include "board/LabelStyle.h"
#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"
#include "platform/text/Text.h"
#include "settings/FontDialog.h"
#include "ui/Clickable.h"
#include "ui/OverlayArtwork.h"
#include "ui/ScreenContext.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace numora {

// Set and cleared by EditTitles, not by the class, so creating a TfmTitle elsewhere leaves this
// pointer unchanged.
TfmTitle* fmTitle = nullptr;

namespace {

// The dialog's panel in the full layout; the compact layout moves everything
// by the same offset.
const QRect kPanel(680, 285, 560, 510);
// Moves the panel's corner from (680, 285) to (232, 129).
const QPoint kCompactOffset(-448, -156);
const QColor kBorder(168, 41, 80);
const QSize kEditSize(357, 50);

// The order is header, right heading, footer, logo. The rows in paintTitlePanel and the edits in
// FormCreate use the same index, so a change of order must be made in all three places.
const QPoint kEditPlaces[] = {{837, 384}, {837, 449}, {837, 514}, {837, 579}};
// Each button rectangle serves twice, for the drawing and for its click area; changing it here
// keeps the two aligned.
const QRect kFont01(727, 642, 233, 45);
const QRect kFont02(961, 642, 233, 45);
const QRect kDefault(751, 711, 180, 61);
const QRect kSave(991, 711, 180, 61);
const QRect kClose(1169, 294, 59, 59);

// Sizes are in pixels because the texts must fit rectangles fixed in pixels, whatever the screen's
// DPI.
QFont artFont(int pixels, bool bold) {
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The upper caption sits on the split line and the lower one hangs from it. The split lies at 58
// percent of the height: 35 pixels down for a button 61 high, 26 for one 45 high. Only buttons
// higher than 50 get the larger caption. The inset of 1.5 keeps the outline inside the rectangle.
void drawButton(QPainter& p, const QRect& rect, const QString& upper, const QString& lower,
                bool accent) {
    QPainterPath body;
    body.addRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 10, 10);
    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    shade.setColorAt(0, accent ? QColor(70, 150, 235) : QColor(253, 253, 253));
    shade.setColorAt(1, accent ? QColor(32, 108, 205) : QColor(226, 229, 234));
    p.fillPath(body, shade);
    p.setPen(QPen(accent ? QColor(25, 90, 175) : QColor(186, 190, 198), 1.5));
    p.drawPath(body);

    const QColor ink = accent ? Qt::white : QColor(45, 45, 50);
    const int split = rect.top() + rect.height() * 58 / 100;
    p.setPen(ink);
    p.setFont(artFont(rect.height() > 50 ? 21 : 17, true));
    p.drawText(QRect(rect.left(), rect.top(), rect.width(), split - rect.top()),
               Qt::AlignHCenter | Qt::AlignBottom, upper);
    p.setPen(accent ? QColor(225, 238, 252) : QColor(110, 114, 120));
    p.setFont(artFont(12, false));
    p.drawText(QRect(rect.left(), split, rect.width(), rect.bottom() - split),
               Qt::AlignHCenter | Qt::AlignTop, lower);
}

// The circle is 43 pixels wide in the 59 pixel rectangle, but the click area covers the full
// rectangle, which makes it easier to hit.
void drawCloseButton(QPainter& p, const QRect& rect) {
    const QRectF circle = QRectF(rect).adjusted(8, 8, -8, -8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 154, 160));
    p.drawEllipse(circle);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    p.drawLine(c + QPointF(-9, -9), c + QPointF(9, 9));
    p.drawLine(c + QPointF(9, -9), c + QPointF(-9, 9));
    p.setBrush(Qt::NoBrush);
}

// The panel with its headings and frames, and the buttons beneath the click
// areas, in the full layout's coordinates; offset moves it to the compact layout.
void paintTitlePanel(QPainter& p, const QPoint& offset) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on all coordinates are those of the full layout; adding the offset to one of them
    // again would shift it twice.
    p.translate(offset);

    const QPoint at = kPanel.topLeft();
    p.setPen(QColor(35, 35, 40));
    p.setFont(artFont(26, true));
    p.drawText(QRect(at + QPoint(28, 18), QSize(440, 36)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("상단 · 하단 문구 설정"));
    p.setPen(QColor(120, 124, 130));
    p.setFont(artFont(14, false));
    p.drawText(QRect(at + QPoint(30, 52), QSize(440, 20)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Header, footer and logo"));
    p.fillRect(QRect(at + QPoint(24, 80), QSize(kPanel.width() - 48, 2)), kBorder);

    const struct {
        const char16_t* upper;
        const char16_t* lower;
    } rows[] = {{u"상단 문구", u"Header"},
                {u"우측 문구", u"Right heading"},
                {u"하단 문구", u"Footer"},
                {u"로고 이미지", u"Logo (click)"}};
    for (int i = 0; i < 4; ++i) {
        const QRect edit(kEditPlaces[i], kEditSize);
        p.setPen(QColor(45, 45, 50));
        p.setFont(artFont(17, true));
        p.drawText(QRect(at.x() + 28, edit.top() + 2, 125, 26), Qt::AlignLeft | Qt::AlignBottom,
                   QString::fromUtf16(rows[i].upper));
        p.setPen(QColor(120, 124, 130));
        p.setFont(artFont(12, false));
        p.drawText(QRect(at.x() + 28, edit.top() + 28, 125, 18), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromUtf16(rows[i].lower));
        p.setPen(QPen(QColor(196, 200, 208), 1));
        // The same colour as the background in createEdit's style sheet, so the borderless edit
        // merges with its painted frame.
        p.setBrush(QColor(0xF8, 0xF8, 0xF8));
        // The half pixels put the one pixel wide pen on pixel centres, which keeps the straight
        // sides sharp; the extra 4 at left and right give the text some margin.
        p.drawRoundedRect(QRectF(edit).adjusted(-4.5, -0.5, 4.5, 0.5), 4, 4);
        // drawButton strokes its outline with drawPath, which also fills with the current brush. A
        // brush left set here would cover the buttons' gradient.
        p.setBrush(Qt::NoBrush);
    }

    drawButton(p, kFont01, QStringLiteral("상단 글꼴"), QStringLiteral("Header font"), false);
    drawButton(p, kFont02, QStringLiteral("하단 글꼴"), QStringLiteral("Footer font"), false);
    drawButton(p, kDefault, QStringLiteral("기본값"), QStringLiteral("Default"), false);
    drawButton(p, kSave, QStringLiteral("저장"), QStringLiteral("Save"), true);
    drawCloseButton(p, kClose);
}

// The screen-sized picture of the editor: the veil and the panel.
Artwork PaintTitleBackdrop(const QSize& size, const QPoint& offset) {
    // The veil is drawn outside paintTitlePanel's shifted painter, so it needs the panel rectangle
    // already moved.
    return PaintVeilBackdrop(size, kPanel.translated(offset), kBorder).over([offset](QPainter& p) {
        paintTitlePanel(p, offset);
    });
}

} // namespace

ClickEdit::ClickEdit(QWidget* parent) : QLineEdit(parent) {}

// The line edit finishes its own handling first, because a slot on clicked may open a modal dialog
// and return only when that closes. Letting go outside the edit gives no click.
void ClickEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

TfmTitle::TfmTitle() {
    setObjectName(QStringLiteral("fmTitle"));
    setWindowTitle(QStringLiteral("상단문구 설정"));

    edTitleM = createEdit(new QLineEdit(this), "edTitleM");
    edTitleR = createEdit(new QLineEdit(this), "edTitleR");
    edTitleD = createEdit(new QLineEdit(this), "edTitleD");
    // Created apart from the createEdit call, which returns a plain QLineEdit pointer and would
    // lose the type that has the clicked signal.
    edTitleL = new ClickEdit(this);
    createEdit(edTitleL, "edTitleL");
    edTitleL->setReadOnly(true);
    edTitleL->setCursor(Qt::PointingHandCursor);
    imgFont01 = createClickArea("imgFont01", kFont01.size());
    imgFont02 = createClickArea("imgFont02", kFont02.size());
    imgDefault = createClickArea("imgDefault", kDefault.size());
    imgSave = createClickArea("imgSave", kSave.size());
    imgClose = createClickArea("imgClose", kClose.size());

    connect(imgClose, &ClickArea::clicked, this, &TfmTitle::imgCloseClick);
    connect(imgDefault, &ClickArea::clicked, this, &TfmTitle::imgDefaultClick);
    connect(imgSave, &ClickArea::clicked, this, &TfmTitle::imgSaveClick);
    connect(edTitleL, &ClickEdit::clicked, this, &TfmTitle::edTitleLClick);
    connect(imgFont01, &ClickArea::clicked, this, [this] { imgFont01Click(1); });
    connect(imgFont02, &ClickArea::clicked, this, [this] { imgFont01Click(2); });

    // The font dialog starts plain, with no style to carry.
    FDialogFont = QFont(QStringLiteral("MS Sans Serif"));
    FDialogFont.setPixelSize(11);

    // Must come last: it moves all the edits and click areas created above.
    FormCreate();
}

// Expects an edit that already has its parent, and returns the same pointer. The edit's own frame
// is off because the backdrop paints one.
QLineEdit* TfmTitle::createEdit(QLineEdit* edit, const char* name) {
    edit->setObjectName(QLatin1String(name));
    edit->setFixedSize(kEditSize);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(19);
    edit->setFont(font);
    // Its own look whatever style sheet the board carries.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: #F8F8F8; color: black; border: none; }"));
    return edit;
}

ClickArea* TfmTitle::createClickArea(const char* name, const QSize& size) {
    auto* area = new ClickArea(this);
    area->setObjectName(QLatin1String(name));
    area->setFixedSize(size);
    return area;
}

// Reads the display setting once and uses one offset for the picture and the controls. In the
// compact layout the first edit goes from (837, 384) to (389, 228).
void TfmTitle::FormCreate() {
    const bool full = ScreenContext::displaySetting() == FullLayout;
    const QPoint offset = full ? QPoint() : kCompactOffset;
    setBackdrop(PaintTitleBackdrop(LayoutSize(ScreenContext::displaySetting()), offset));
    QLineEdit* const edits[] = {edTitleM, edTitleR, edTitleD, edTitleL};
    for (int i = 0; i < 4; ++i)
        edits[i]->move(kEditPlaces[i] + offset);
    imgFont01->move(kFont01.topLeft() + offset);
    imgFont02->move(kFont02.topLeft() + offset);
    imgDefault->move(kDefault.topLeft() + offset);
    imgSave->move(kSave.topLeft() + offset);
    imgClose->move(kClose.topLeft() + offset);
}

// Fills in the defaults without closing the editor, so they count only after a save and closing
// drops them. The header size is 40 in the full layout and 20 in the compact one; the footer size
// is 30 or 20.
void TfmTitle::imgDefaultClick() {
    const bool full = ScreenContext::displaySetting() == FullLayout;
    edTitleM->setText(QStringLiteral("주문번호/ORDER NO."));
    edTitleR->setText(QStringLiteral("준비중/Preparing"));
    edTitleD->setText(QStringLiteral("영수증 상단의 주문번호를 확인하세요"));
    edTitleL->clear();
    FTitleFontName = QStringLiteral("맑은 고딕");
    FTitleFontSize = full ? 40 : 20;
    FTitleFontColor = 0x00FFFF;
    FTitleFontStyle = QStringLiteral("1000");
    FDownFontName = QStringLiteral("맑은 고딕");
    FDownFontSize = full ? 30 : 20;
    FDownFontColor = 0xFFFFFF;
    FDownFontStyle = QStringLiteral("1000");
}

// The fonts are already in their fields, so only the texts are copied. This must happen before
// done, since the caller reads the fields once the dialog has ended. Empty texts are accepted, and
// the logo file is checked by the caller before it writes anything.
void TfmTitle::imgSaveClick() {
    FTitleMain = TrimBlanks(edTitleM->text());
    FTitleRight = TrimBlanks(edTitleR->text());
    FTitleDown = TrimBlanks(edTitleD->text());
    FTitleLogo = TrimBlanks(edTitleL->text());
    done(ModalOk);
}

void TfmTitle::edTitleLClick() {
    QFileDialog dialog(this, QStringLiteral("로고 이미지"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A double-tap on the customer's screen must not rename, delete or make
    // files and folders with the board's rights: the picker only chooses.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The list of the classic filter "All (*.jpg;*.jpeg;*.png)|*.jpg;*.jpeg;*.png|...";
    // Qt separates the patterns of one entry with blanks.
    dialog.setNameFilters({QStringLiteral("All (*.jpg *.jpeg *.png)"),
                           QStringLiteral("JPEG Image File (*.jpg)"),
                           QStringLiteral("JPEG Image File (*.jpeg)"),
                           QStringLiteral("PNG graphics from DevExpress (*.png)")});
    // Opens the picker at the present logo, if there is one; a cancelled picker leaves the edit as
    // it was.
    const QString current = edTitleL->text();
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (EndRequest::runModal(dialog, Unattended::Edits) != ModalOk ||
        dialog.selectedFiles().isEmpty())
        return;
    edTitleL->setText(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
}

// The four references stand for the header's or the footer's fields, so one body serves both
// buttons. They are written only after the dialog is accepted; a cancel leaves them unchanged.
void TfmTitle::imgFont01Click(int Tag) {
    const bool header = Tag == 1;
    QString& name = header ? FTitleFontName : FDownFontName;
    qint32& size = header ? FTitleFontSize : FDownFontSize;
    qint32& color = header ? FTitleFontColor : FDownFontColor;
    QString& style = header ? FTitleFontStyle : FDownFontStyle;

    FDialogFont.setFamily(name);
    // QFont refuses point sizes of zero or less, so a size that was never set becomes 1.
    FDialogFont.setPointSize(size > 0 ? size : 1);
    FDialogColor = color;
    AddStyleFlags(FDialogFont, style);

    FontDialog dialog(this);
    // Qt's dialog lists installed families only: hand it the font that the
    // name stands for (a Windows name maps to an installed substitute).
    QFont shown = FDialogFont;
    shown.setFamily(QFontInfo(FDialogFont).family());
    dialog.setCurrentFont(shown);
    dialog.setColor(FDialogColor);
    if (EndRequest::runModal(dialog, Unattended::Edits) != ModalOk)
        return;

    // If the stored family is shown through a substitute and the user changes only the size, both
    // families compared below are the substitute, and FDialogFont keeps the stored name.
    const QFont chosen = dialog.selectedFont();
    // A family left as it was keeps the name it was given, so that the
    // settings file keeps the Windows name.
    if (chosen.family() != shown.family())
        FDialogFont.setFamily(chosen.family());
    // The fields hold whole points: 10.5 becomes 11. A font sized in pixels reports -1 here and
    // ends up as 1.
    FDialogFont.setPointSize(qMax(1, qRound(chosen.pointSizeF())));
    FDialogFont.setBold(chosen.bold());
    FDialogFont.setItalic(chosen.italic());
    FDialogFont.setUnderline(chosen.underline());
    FDialogFont.setStrikeOut(chosen.strikeOut());
    FDialogColor = dialog.color();

    name = FDialogFont.family();
    size = FDialogFont.pointSize();
    color = FDialogColor;
    // Needs the four style settings above to be done, as it turns them into the text that the
    // caller stores.
    style = StyleFlags(FDialogFont);
}

} // namespace numora
