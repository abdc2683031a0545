/*
 * Offers the stations found in the database as a drop-down list. The first show runs the query and
 * selects the entry matching FCurrentKDS, so the caller must set that beforehand. The confirm and
 * close buttons then end the modal run with different results, and the caller reads the choice
 * from the list's text. Nothing is written to the database here.
 */
#include "settings/TfmOP0.h"

#include "board/BoardFailure.h"
#include "board/BoardOptions.h"
#include "data/TDM.h"
#include "platform/firebird/Firebird.h"
#include "platform/screen/ScreenScale.h"
#include "settings/SettingsArtwork.h"
#include "settings/SettingsStyle.h"
#include "ui/Clickable.h"
#include "ui/ScreenContext.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QShowEvent>

namespace numora {

TfmOP0* fmOP0 = nullptr;

namespace {

// The station list draws the chevron of its drop-down button itself, as a
// style sheet could only take it from a picture file.
class StationList : public QComboBox {
public:
    explicit StationList(QWidget* parent) : QComboBox(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(isEnabled() ? QColor(70, 70, 70) : QColor(170, 170, 170), 2.5, Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
        // Centre of the 40 pixel drop-down area: at 356 by 46 this is 336, 23, and the chevron
        // runs from 330, 20 down to 336, 26 and up to 342, 20.
        const QPointF c(width() - 20, height() / 2.0);
        const QPointF chevron[] = {
            {c.x() - 6, c.y() - 3}, {c.x(), c.y() + 3}, {c.x() + 6, c.y() - 3}};
        p.drawPolyline(chevron, 3);
    }
};

} // namespace

TfmOP0::TfmOP0() {
    setObjectName(QStringLiteral("fmOP0"));
    setWindowTitle(QStringLiteral("메인 KDS 설정"));

    cbKDS = new StationList(this);
    cbKDS->setObjectName(QStringLiteral("cbKDS"));
    cbKDS->setEditable(false);
    cbKDS->setFixedSize(356, 46);
    // A list view of its own, so that the style sheet's row height applies.
    cbKDS->setView(new QListView(cbKDS));
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(19);
    cbKDS->setFont(font);
    cbKDS->view()->setFont(font);
    cbKDS->setStyleSheet(StationListStyleSheet());
    // The filter sits on the box, not on its list view, so Enter in the opened list is not caught
    // by it.
    cbKDS->installEventFilter(this);

    imgConnect = new ClickArea(this);
    imgConnect->setObjectName(QStringLiteral("imgConnect"));
    imgConnect->resize(179, 62);
    imgClose = new ClickArea(this);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgClose->resize(59, 59);
    connect(imgConnect, &ClickArea::clicked, this, &TfmOP0::imgConnectClick);
    connect(imgClose, &ClickArea::clicked, this, &TfmOP0::imgCloseClick);

    FormCreate();
}

void TfmOP0::FormCreate() {
    FFirstShow = true;
    const bool full = ScreenContext::displaySetting() == FullLayout;
    const QPoint first = full ? QPoint(838, 513) : QPoint(390, 357);
    cbKDS->move(first);
    // Offsets from the list keep the group together: with the list at 390, 357 the confirm button
    // is at 423, 432 and the close button at 721, 265.
    imgConnect->move(first + QPoint(33, 75));
    imgClose->move(first + QPoint(331, -92));

    PickerArtwork art;
    art.screen = LayoutSize(ScreenContext::displaySetting());
    art.panel = full ? QRect(QPoint(680, 412), QPoint(1239, 667))
                     : QRect(QPoint(232, 256), QPoint(791, 511));
    art.title = QStringLiteral("메인 KDS 설정");
    art.field = cbKDS->geometry();
    art.fieldCaption = QStringLiteral("KDS 선택");
    art.action = imgConnect->geometry();
    art.actionText = QStringLiteral("확인");
    art.close = imgClose->geometry();
    setBackdrop(PaintPickerBackdrop(art));
}

void TfmOP0::showEvent(QShowEvent* event) {
    OverlayForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfmOP0::FormShow() {
    // A later show keeps the list and the choice as they are. A failed load counts as done too,
    // because loadStations handles the exception itself.
    if (!FFirstShow)
        return;
    loadStations();
    FFirstShow = false;
}

bool TfmOP0::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbKDS && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter neither beeps nor closes the picker: only the buttons do.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return OverlayForm::eventFilter(watched, event);
}

void TfmOP0::loadStations() {
    cbKDS->clear();
    try {
        // The data set is declared after its transaction and so is destroyed before it, also when
        // an exception leaves the block.
        fb::Transaction transaction(DM->dbSvr);
        fb::DataSet stations(DM->dbSvr, transaction);
        stations.setSelectSql(QStringLiteral(" Select Note From SS_Etc_Option  Where Title = 'KDS' "
                                             " Group By Note  Order By Note "));
        stations.open();
        // Without rows the list stays empty, and the entry for all stations is not offered either.
        if (stations.recordCount() == 0)
            return;
        stations.first();
        // Index 0 is the entry for all stations, so an empty or unknown FCurrentKDS falls back to
        // it; with stations A, B and C, a current B gives 2.
        int selected = 0;
        cbKDS->addItem(AllStations);
        while (!stations.eof()) {
            const QString station = stations.fieldAsString(QStringLiteral("Note"));
            cbKDS->addItem(station);
            if (station == FCurrentKDS)
                selected = cbKDS->count() - 1;
            stations.next();
        }
        // Wins over a station row that happens to carry the same text as the entry for all
        // stations.
        if (FCurrentKDS == AllStations)
            selected = 0;
        cbKDS->setCurrentIndex(selected);
    } catch (const std::exception& failure) {
        // Whatever was added stays, with nothing chosen by the load.
        cbKDS->setCurrentIndex(-1);
        ReportFailure(QStringLiteral("KDS 가져오기 실패"), failure);
    }
}

} // namespace numora
