/*
 * Shows the options of one PC, lets the operator change them and writes the changes back. FOptions
 * is the working copy: the load fills it from the database, the control handlers update it and set
 * OpChanged, and save turns the changed entries into SQL statements. A control finds its entry by
 * the catalogue position kept in its Tag property. FLoading mutes the check box and spin edit
 * handlers from construction until the first show, since setting a value in code sends the same
 * signals as a touch.
 */
#include "settings/TfmOption.h"

#include "board/BoardFailure.h"
#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/firebird/Firebird.h"
#include "platform/modal/EndRequest.h"
#include "platform/text/Text.h"
#include "settings/SettingsArtwork.h"
#include "settings/SettingsStyle.h"
#include "settings/TfmFontColor.h"
#include "settings/TfmOP0.h"
#include "ui/Clickable.h"
#include "ui/OverlayArtwork.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyleOptionSpinBox>

#include <memory>

namespace numora {

TfmOption* fmOption = nullptr;

namespace {

constexpr int kRowsPerColumn = 9;
constexpr int kRowPitch = 70;
constexpr int kColumnPitch = 494;
const char* const kTag = "Tag";

// Place of a catalogue position's row: its column and its row within it.
int rowOf(int position) {
    // Nine rows fill a column: positions 0 to 8 stay in the first, and position 10 is row 1 of the
    // second.
    return position % kRowsPerColumn;
}
int columnLeft(int position, int firstColumnLeft) {
    return firstColumnLeft + kColumnPitch * (position / kRowsPerColumn);
}
int checkBoxTop(int position) {
    return 85 + kRowPitch * rowOf(position);
}

int tagOf(const QObject* sender) {
    // An object without the property gives 0, which is a real position, so the tag has to be set
    // before a handler can run.
    return sender->property(kTag).toInt();
}

QFont pointFont(const QString& family, int points, bool bold) {
    QFont font(family);
    // Converts points at 96 DPI to pixels, so that text keeps its size beside the fixed pixel
    // layout on screens with another DPI: 16 points become 21 pixels, 14 become 19.
    font.setPixelSize(qRound(points * 96 / 72.0));
    font.setBold(bold);
    return font;
}

// An option's check box ticks wherever its row is touched, not only on its
// mark and caption.
class OptionCheckBox : public QCheckBox {
public:
    OptionCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The blink time's spin edit, which draws the arrows on its buttons itself.
class OptionSpinEdit : public QSpinBox {
public:
    explicit OptionSpinEdit(QWidget* parent) : QSpinBox(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QSpinBox::paintEvent(event);
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (const bool up : {true, false}) {
            const QPointF c =
                style()
                    ->subControlRect(QStyle::CC_SpinBox, &option,
                                     up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, this)
                    .toRectF()
                    .center();
            // At 0 the down arrow is grey, at 999 the up arrow, since no further step is possible.
            const bool enabled = up ? value() < maximum() : value() > minimum();
            p.setBrush(enabled ? QColor(30, 58, 92) : QColor(160, 170, 185));
            // The sign turns the triangle over: for up the base lies 2 pixels below the centre and
            // the point 3 above, for down the reverse.
            const qreal tip = up ? -3 : 3;
            const QPointF arrow[] = {{c.x() - 4, c.y() - tip / 1.5},
                                     {c.x() + 4, c.y() - tip / 1.5},
                                     {c.x(), c.y() + tip}};
            p.drawPolygon(arrow, 3);
        }
    }
};

// The veiled board around the editor, which is smaller than the full layout.
class BoardVeil : public QWidget {
public:
    explicit BoardVeil(QWidget* board) : QWidget(board) { setGeometry(board->rect()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, kVeilAlpha));
    }
};

} // namespace

// Loading and saving both use this shortened key, so rows written under it are found again.
TfmOption::TfmOption(const QString& computerName) : FPcKey(computerName.left(50)) {
    setObjectName(QStringLiteral("fmOption"));
    setWindowTitle(QStringLiteral("옵션설정"));
    setStyleSheet(OptionEditorStyleSheet());

    imgSave = new ClickArea(this);
    imgSave->setObjectName(QStringLiteral("imgSave"));
    imgSave->setGeometry(435, 699, 146, 61);
    imgClose = new ClickArea(this);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->setGeometry(954, 9, 61, 61);
    connect(imgSave, &ClickArea::clicked, this, &TfmOption::btnSaveClick);
    connect(imgSave, &ClickArea::doubleClicked, this, &TfmOption::btnSaveClick);
    connect(imgClose, &ClickArea::clicked, this, &TfmOption::btnCloseClick);
    connect(imgClose, &ClickArea::doubleClicked, this, &TfmOption::btnCloseClick);

    EditorArtwork art;
    art.size = QSize(1024, 768);
    art.title = QStringLiteral("옵션설정");
    art.headingHeight = 72;
    art.close = imgClose->geometry();
    // Each card reaches 12 pixels left of its check box and 6 above and below it: 52 high around a
    // box of 40.
    for (int position = 0; position < OptionCount; ++position)
        art.rows << QRect(columnLeft(position, 27), checkBoxTop(position) - 6, 482, 52);
    // The notes take the free space of the second column; a tenth option would get its card at x
    // 521, behind them.
    art.notes = QRect(560, 96, 430, 300);
    art.noteLines = {QStringLiteral("※ 체크한 옵션만 이 PC의 보드에 적용됩니다."),
                     QStringLiteral("※ [설정] 버튼으로 KDS와 글자색을 고릅니다."),
                     QStringLiteral("※ 깜빡임 시간은 초 단위입니다 (0 ~ 999)."),
                     QStringLiteral("※ 저장하면 보드에 바로 반영됩니다.")};
    art.save = imgSave->geometry();
    art.saveText = QStringLiteral("저장");
    setBackdrop(PaintEditorBackdrop(art));

    FormCreate();
}

TfmOption::~TfmOption() {
    // The veil is a child of the board, not of the editor, so deleting the editor would not take
    // it along.
    delete FVeil;
}

void TfmOption::FormCreate() {
    // The order of these steps matters: loading needs the catalogue's numbers and kinds, and the
    // set buttons take their visibility from the loaded OpUse.
    FLoading = true;
    InitOptionList();
    LoadOptions();
    CreateSetButtons();
}

void TfmOption::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && overBoard() && !FVeil) {
        FVeil = new BoardVeil(parentWidget());
        FVeil->show();
        // A new child lies on top of its siblings, so the veil is put below the editor, which
        // shares its parent.
        FVeil->stackUnder(this);
    }
    OverlayForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfmOption::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        delete FVeil;
    OverlayForm::hideEvent(event);
}

void TfmOption::FormShow() {
    FLoading = false;
}

void TfmOption::InitOptionList() {
    FOptions = OptionCatalogue();
}

QCheckBox* TfmOption::createCheckBox(int position) {
    const TDIDOp& option = FOptions[position];
    auto* box = new OptionCheckBox(option.OpCaption, this);
    box->setObjectName(QStringLiteral("ChkOptionBox") + option.OpIdx);
    box->setProperty(kTag, position);
    box->setGeometry(columnLeft(position, 39), checkBoxTop(position), 412, 40);
    box->setFont(pointFont(QStringLiteral("나눔고딕"), 16, true));
    // toggled also fires for setChecked, not just for a touch. The box is passed along so that the
    // handler can read its tag.
    connect(box, &QCheckBox::toggled, this, [this, box] { ChkOptionBoxClick(box); });
    return box;
}

QSpinBox* TfmOption::createSpinEdit(int position) {
    auto* spin = new OptionSpinEdit(this);
    spin->setObjectName(QStringLiteral("SpinEdit") + FOptions[position].OpIdx);
    spin->setProperty(kTag, position);
    spin->setGeometry(columnLeft(position, 431), 80 + kRowPitch * rowOf(position), 65, 50);
    spin->setAlignment(Qt::AlignCenter);
    // Set before a value is loaded, as QSpinBox limits values to its range: a stored 1500 would
    // show as 999.
    spin->setRange(0, 999);
    spin->setValue(0);
    spin->setFont(pointFont(QStringLiteral("나눔고딕"), 14, true));
    spin->setVisible(false);
    connect(spin, &QSpinBox::valueChanged, this, [this, spin] { SpinEditChange(spin); });
    return spin;
}

void TfmOption::LoadOptions() {
    try {
        fb::Transaction transaction(DM->dbSvr);
        fb::DataSet rows(DM->dbSvr, transaction);
        rows.setSelectSql(QStringLiteral(" Select Op_Idx, Op_Kpc_Name, Op_Value_Int, Op_Value_Str "
                                         " From SS_Option_KDS  Where Op_Kpc_Name = ") +
                          QuotedStr(FPcKey) + QStringLiteral(" ") +
                          QStringLiteral(" Order By Op_Idx "));
        rows.open();
        // The controls are built in the same pass that reads the rows, so a failure before this
        // loop leaves the editor without check boxes and spin edits.
        for (int position = 0; position < OptionCount; ++position) {
            TDIDOp& option = FOptions[position];
            QCheckBox* box = FCheckBoxes[position] = createCheckBox(position);
            QSpinBox* spin = nullptr;
            if (option.OpKind == 1)
                spin = FSpinEdits[position] = createSpinEdit(position);
            // No row means the option is off; its values keep the defaults of the catalogue.
            if (!rows.locate(QStringLiteral("Op_Idx"), option.OpIdx)) {
                box->setChecked(false);
                continue;
            }
            box->setChecked(true);
            option.OpUse = true;
            if (spin) {
                spin->setValue(rows.fieldAsInteger(QStringLiteral("Op_Value_Int")));
                spin->setVisible(true);
                // Read back from the spin edit, so the entry holds the limited value; this does
                // not mark the option as changed.
                option.OpValueInt = spin->value();
            }
            option.OpValueStr = rows.fieldAsString(QStringLiteral("Op_Value_Str"));
        }
    } catch (const std::exception& failure) {
        ReportFailure(QStringLiteral("[ERROR] DID 옵션 로딩실패"), failure);
    }
}

void TfmOption::CreateSetButtons() {
    for (int position = 0; position <= 2; ++position) {
        auto* button = new QPushButton(QStringLiteral("설정"), this);
        button->setObjectName(QStringLiteral("TempBtn%1").arg(position));
        button->setProperty(kTag, position);
        // The row's place, also where the load failed before building its check box.
        button->setGeometry(columnLeft(position, 431), checkBoxTop(position), 63, 40);
        button->setFont(pointFont(QStringLiteral("맑은 고딕"), 12, false));
        button->setVisible(FOptions[position].OpUse);
        if (position == 0)
            connect(button, &QPushButton::clicked, this, &TfmOption::SelectKDS);
        else
            connect(button, &QPushButton::clicked, this, [this, button] { SelectColor(button); });
    }
}

QPushButton* TfmOption::setButton(int position) const {
    return findChild<QPushButton*>(QStringLiteral("TempBtn%1").arg(position));
}

void TfmOption::ChkOptionBoxClick(QCheckBox* Sender) {
    if (FLoading)
        return;
    const int position = tagOf(Sender);
    TDIDOp& option = FOptions[position];
    option.OpUse = Sender->isChecked();
    if (option.OpKind == 1 && FSpinEdits[position])
        FSpinEdits[position]->setVisible(option.OpUse);
    // Stays set when the box is switched back again, so a save then rewrites the option even
    // though its use is as before.
    option.OpChanged = true;

    if (position <= 2) {
        QPushButton* button = setButton(position);
        button->setVisible(option.OpUse);
        // Switching on opens the picker at once. Cancelling it leaves the option on with the text
        // value it had before.
        if (option.OpUse) {
            if (position == 0)
                SelectKDS();
            else
                SelectColor(button);
        }
    }
    // Switching the blink on never leaves a blink time of 0 by itself.
    if (position == 4 && option.OpUse && option.OpValueInt == 0 && FSpinEdits[position])
        FSpinEdits[position]->setValue(3);
}

void TfmOption::SpinEditChange(QSpinBox* Sender) {
    if (FLoading)
        return;
    TDIDOp& option = FOptions[tagOf(Sender)];
    option.OpChanged = true;
    // Also reached from ChkOptionBoxClick, whose setValue(3) gets into the entry this way.
    option.OpValueInt = Sender->value();
}

void TfmOption::SelectKDS() {
    const std::unique_ptr<TfmOP0> picker(new TfmOP0);
    fmOP0 = picker.get();
    // Declared after the picker, so it runs first and the global pointer is cleared before the
    // picker is destroyed.
    const auto forget = qScopeGuard([] { fmOP0 = nullptr; });
    TDIDOp& option = FOptions[0];
    // Set before the modal run, because the picker reads it when first shown.
    picker->FCurrentKDS = option.OpValueStr;
    if (EndRequest::runModal(*picker, Unattended::Edits) == ModalOk) {
        option.OpChanged = true;
        option.OpValueStr = picker->cbKDS->currentText();
    }
}

void TfmOption::SelectColor(QPushButton* Sender) {
    TDIDOp& option = FOptions[tagOf(Sender)];
    const std::unique_ptr<TfmFontColor> picker(new TfmFontColor);
    fmFontColor = picker.get();
    const auto forget = qScopeGuard([] { fmFontColor = nullptr; });
    // An empty or unreadable colour starts the picker on white.
    const int stored = ParseDecimal(option.OpValueStr).value_or(-999);
    // Testing for a value below 0 would not do: -16777203 is 0xFF00000D, a named system colour.
    picker->FColor = stored == -999 ? 0xFFFFFF : stored;
    if (EndRequest::runModal(*picker, Unattended::Edits) == ModalOk) {
        option.OpChanged = true;
        // Stored as a decimal number: red, 0x0000FF, becomes 255 and blue, 0xFF0000, becomes
        // 16711680.
        option.OpValueStr = QString::number(picker->FColor);
    }
}

void TfmOption::btnSaveClick() {
    setEnabled(false);
    // Runs on the early return as well, so a failed save leaves a usable editor.
    const auto enable = qScopeGuard([this] { setEnabled(true); });
    const QStringList statements = OptionSaveStatements(FOptions, FPcKey);
    // With nothing changed no statement is sent, but the message still appears and the editor
    // closes with the same result.
    if (!statements.isEmpty()) {
        try {
            fb::RunInOneTransaction(DM->dbSvr, statements, StatementSent);
        } catch (const std::exception& failure) {
            // The changes stay marked, so that saving again writes them.
            ReportFailure(QStringLiteral("[ERROR]DID 옵션 저장에 실패하였습니다."), failure);
            return;
        }
        // Written: a further press of save has nothing left to write.
        for (TDIDOp& option : FOptions)
            option.OpChanged = false;
    }
    ShowMessageBox(QStringLiteral("DID 옵션이 저장되었습니다."), QString(), ButtonOk, false);
    // This result makes EditOptions have the board read its options again.
    done(ModalOk);
}

} // namespace numora
