/*
 * Builds the board window and ties its parts together. Panels and labels are created by name, and
 * the sound, blink and refresh objects receive the window's timers and a lookup that finds labels
 * by those names. The first show queues the start, which reads the options, then the business
 * date, and then sets the refresh going. The global DM supplies the database, so it must exist
 * before the board is laid out or started. Double clicks leave as signals for the editors or lead
 * to the closing question.
 */
#include "board/TfmDidMain.h"

#include "board/BoardLayout.h"
#include "board/CallSound.h"
#include "board/MediaPlayer.h"
#include "board/NewestBlink.h"
#include "board/OrderRefresh.h"
#include "data/TDM.h"
#include "messages/MessageBox.h"
#include "platform/modal/EndRequest.h"
#include "platform/screen/ScreenScale.h"
#include "platform/service/ServiceNotify.h"
#include "platform/service/StartupTrace.h"
#include "ui/Clickable.h"
#include "ui/ScreenContext.h"

#include <QCloseEvent>
#include <QLabel>

namespace numora {

namespace {

QWidget* blackPanel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    // A child widget does not paint its window colour by itself; without this the black would not
    // show.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    return panel;
}

// The object name is the key by which label() finds the label, so it must match the names the
// refresh builds, such as lbOrder01. Plain text keeps a caption with angle brackets from being
// read as markup.
template <typename Label> Label* boardLabel(QWidget* parent, const QString& name) {
    auto* label = new Label(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TfmDidMain::TfmDidMain(std::function<void(const QString&)> showPercent)
    : FShowPercent(std::move(showPercent)) {
    setObjectName(QStringLiteral("fmDidMain"));
    setWindowTitle(QStringLiteral("DID"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Timer1.setSingleShot(false);
    Timer1.setInterval(RefreshSoonMs);
    buildControls();
    ScreenContext::set(this, FullLayout);

    // The search runs at each call, not here, so a lookup gives the label as it is then, or null.
    const LabelLookup labels = [this](const QString& name) { return label(name); };
    // The player comes first because the call sound keeps to it by reference; the refresh comes
    // last because it takes both the sound and the blink.
    MdPlay = std::make_unique<QtMediaPlayer>();
    FCallSound = std::make_unique<CallSound>(Timer2, *MdPlay,
                                             [] { return DM ? DM->programFolder() : QString(); });
    FBlink = std::make_unique<NewestBlink>(Timer3, labels);
    // DM is looked up only when a round or probe needs the connection, not while the window is
    // built.
    FRefresh = std::make_unique<OrderRefresh>(
        Timer1, []() -> fb::Database& { return DM->dbSvr; }, labels, *FCallSound, *FBlink);
}

TfmDidMain::~TfmDidMain() {
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    // The context may belong to another window by now; then it is left alone.
    if (ScreenContext::mainWindow() == this)
        ScreenContext::clear();
}

void TfmDidMain::buildControls() {
    pnlRight = blackPanel(this, "pnlRight");
    pnlLine = blackPanel(pnlRight, "pnlLine");
    lbRight = boardLabel<ClickLabel>(pnlRight, QStringLiteral("lbRight"));
    QFont readyFont(QStringLiteral("Arial"));
    readyFont.setBold(true);
    // These labels have no member of their own and are reached only through label().
    for (int n = 1; n <= 5; ++n)
        boardLabel<QLabel>(pnlRight, QStringLiteral("lbReady0%1").arg(n))->setFont(readyFont);
    pnlImge = blackPanel(pnlRight, "pnlImge");
    imgLogo = boardLabel<ClickLabel>(pnlImge, QStringLiteral("imgLogo"));
    imgLogo->setScaledContents(true);
    pnlTop = blackPanel(this, "pnlTop");
    lbTop = boardLabel<ClickLabel>(pnlTop, QStringLiteral("lbTop"));
    pnlDown = blackPanel(this, "pnlDown");
    lbDown = boardLabel<QLabel>(pnlDown, QStringLiteral("lbDown"));
    // The header and footer start bold: their style flags only ever add styles.
    for (QLabel* line : {static_cast<QLabel*>(lbTop), lbDown}) {
        QFont font = line->font();
        font.setBold(true);
        line->setFont(font);
    }
    pnlBody = blackPanel(this, "pnlBody");
    for (int n = 1; n <= 6; ++n) {
        QLabel* number = boardLabel<QLabel>(pnlBody, QStringLiteral("lbOrder0%1").arg(n));
        QFont font = number->font();
        font.setBold(true);
        number->setFont(font);
    }

    connect(imgLogo, &ClickLabel::doubleClicked, this, &TfmDidMain::imgLogoDblClick);
    connect(lbRight, &ClickLabel::doubleClicked, this, &TfmDidMain::lbRightDblClick);
    connect(lbTop, &ClickLabel::doubleClicked, this, &TfmDidMain::lbTopDblClick);
}

QLabel* TfmDidMain::label(const QString& name) const {
    // The search goes down through the panels, so a label is found whichever panel holds it.
    return findChild<QLabel*>(name);
}

int TfmDidMain::FDisplaySetting() const {
    return ScreenContext::displaySetting();
}

void TfmDidMain::setDisplaySetting(int value) {
    ScreenContext::set(this, value);
}

int TfmDidMain::ShowMessageBox(const QString& Text, const QString& Detail, int ButtonMode,
                               bool WriteLog) {
    // The namespace is needed: without it the method would call itself. The same holds for the
    // other wrappers here.
    return numora::ShowMessageBox(Text, Detail, ButtonMode, WriteLog);
}

void TfmDidMain::ShowLoading(bool Visible) {
    numora::ShowLoading(Visible);
}

void TfmDidMain::showPercent(const QString& percent) {
    if (FShowPercent)
        FShowPercent(percent);
}

QStringList TfmDidMain::layoutBoard() {
    return BoardLayout(*this, DM->MainConfig, DM->programFolder(),
                       [this](const QString& percent) { showPercent(percent); })
        .Run();
}

// The order matters: the first tick reads the options and the date, and start() begins to count
// the date's age.
void TfmDidMain::startBoard() {
    ReadDidOptions();
    StartupTrace::mark("options");
    LoadSaleDate();
    StartupTrace::mark("business date");
    FRefresh->start();
}

void TfmDidMain::ReadDidOptions() {
    numora::ReadDidOptions(DM->dbSvr, DM->pcKey(),
                           [this](const QString& name) { return label(name); });
}

void TfmDidMain::LoadSaleDate() {
    FRefresh->FSaleDate = numora::LoadSaleDate(DM->dbSvr);
}

void TfmDidMain::pauseRefresh() {
    FRefresh->pause();
}

void TfmDidMain::resumeRefresh() {
    FRefresh->resume();
}

void TfmDidMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfmDidMain::FormShow() {
    if (!FStarting || FStartHeld)
        return;
    // The board starts once the event loop runs, with the window (and the
    // stage that may show it) on the screen: a failure reported while it
    // starts then shows over the board.
    QTimer::singleShot(0, this, [this] {
        // Two shows before the event loop runs queue this twice; the second finds FStarting
        // cleared. It is cleared before startBoard(), so a box shown during the start cannot let
        // the second one in.
        if (!FStarting)
            return;
        FStarting = false;
        startBoard();
        ServiceNotify::ready();
    });
}

// Must come before the window is shown: a start already queued does not look at this flag.
void TfmDidMain::holdStart() {
    FStartHeld = true;
}

void TfmDidMain::releaseStart() {
    FStartHeld = false;
    // A show that came during the hold did nothing, so it is made up for here. A window still
    // hidden starts with its next show.
    if (isVisible())
        FormShow();
}

void TfmDidMain::imgLogoDblClick() {
    if (ShowMessageBox(QStringLiteral("프로그램을 종료 하시겠습니까?"), QString(), ButtonOkClose,
                       false) == ModalOk)
        close();
}

void TfmDidMain::lbTopDblClick() {
    emit titleEditorRequested();
}

void TfmDidMain::lbRightDblClick() {
    emit optionEditorRequested();
}

// Closing is never refused here; the question is asked earlier, in imgLogoDblClick().
void TfmDidMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    EndRequest::file(0);
}

void TfmDidMain::FormClose() {
    Timer1.stop();
    // Only the board's own connection ends here; the worker's attachment ends with the worker.
    if (DM)
        DM->dbSvr.disconnect();
}

} // namespace numora
