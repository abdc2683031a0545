#include "board/TfmDidMain.h"

#include "app/ScreenContext.h"
#include "app/ScreenSetup.h"
#include "app/StartupDialogs.h"
#include "board/BoardFailure.h"
#include "board/BoardLayout.h"
#include "board/CallSound.h"
#include "board/MediaPlayer.h"
#include "board/NewestBlink.h"
#include "board/OrderRefresh.h"
#include "board/WaveFiles.h"
#include "data/TDM.h"
#include "messages/ErrorLog.h"
#include "messages/MessageBox.h"
#include "platform/Clickable.h"
#include "platform/EndRequest.h"
#include "platform/ScreenScale.h"
#include "platform/ServiceNotify.h"
#include "platform/Text.h"
#include "settings/TfmOption.h"
#include "settings/TitleEditor.h"
#include "update/UpdateHandOver.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>

namespace numora {

namespace {

QWidget* blackPanel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    return panel;
}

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
    Timer1.setInterval(100);
    buildControls();
    ScreenContext::set(this, 0);

    const LabelLookup labels = [this](const QString& name) { return label(name); };
    MdPlay = std::make_unique<TQtMediaPlayer>();
    FCallSound = std::make_unique<TCallSound>(Timer2, *MdPlay,
                                              [] { return DM ? DM->ProgramFolder() : QString(); });
    FBlink = std::make_unique<TNewestBlink>(Timer3, labels);
    FRefresh = std::make_unique<TOrderRefresh>(
        Timer1, []() -> fb::Database& { return DM->dbSvr; }, labels, *FCallSound, *FBlink);
}

TfmDidMain::~TfmDidMain() {
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    if (ScreenContext::mainWindow() == this)
        ScreenContext::clear();
}

void TfmDidMain::buildControls() {
    pnlRight = blackPanel(this, "pnlRight");
    pnlLine = blackPanel(pnlRight, "pnlLine");
    lbRight = boardLabel<ClickLabel>(pnlRight, QStringLiteral("lbRight"));
    QFont readyFont(QStringLiteral("Arial"));
    readyFont.setBold(true);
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
    return numora::ShowMessageBox(Text, Detail, ButtonMode, WriteLog);
}

void TfmDidMain::ShowLoading(bool Visible) {
    numora::ShowLoading(Visible);
}

void TfmDidMain::showPercent(const QString& percent) {
    if (FShowPercent)
        FShowPercent(percent);
}

void TfmDidMain::FormCreate() {
    FStarting = true;
    setDisplaySetting(0);
    // An end request filed meanwhile (a stop signal) ends the sequence at the
    // next step, before it stores a cancelled choice or connects.
    const auto ended = [this] {
        if (EndRequest::filed())
            FStarting = false;
        return !FStarting;
    };
    MoveWaveFiles(DM->ProgramFolder());
    showPercent(QStringLiteral("20"));

    if (UpdateHandOver()) {
        FStarting = false;
        EndRequest::file(0);
        return;
    }
    if (ended())
        return;
    showPercent(QStringLiteral("25"));
    showPercent(QStringLiteral("28"));

    TIniInfo& config = DM->MainConfig;
    config.use(QStringLiteral("Option.Ini"));
    const QString display =
        config.ReadString(QStringLiteral("DID"), QStringLiteral("DISPLAY_SETTING"), QString());
    if (!display.isEmpty()) {
        setDisplaySetting(ParseDecimal(display).value_or(0));
    } else {
        setDisplaySetting(AskDisplaySetting());
        if (ended())
            return;
        config.use(QStringLiteral("Option.Ini"));
        config.WriteString(QStringLiteral("DID"), QStringLiteral("DISPLAY_SETTING"),
                           QString::number(FDisplaySetting()));
        RestartForLayout(FDisplaySetting());
    }
    const QSize size = FDisplaySetting() == 0 ? QSize(1920, 1080) : QSize(1024, 768);
    setFixedSize(size);
    CentreOnScreen(*this);
    showPercent(QStringLiteral("30"));

    config.use(QStringLiteral("Config.Ini"));
    const QString address =
        config.ReadString(QStringLiteral("SERVER"), QStringLiteral("SERVER_IP_NAME"), QString());
    if (address.isEmpty()) {
        const std::optional<QString> entered = AskServerAddress();
        if (ended())
            return;
        if (!entered) {
            ShowMessageBox(QStringLiteral("메인서버 연결취소\r\n프로그램을 종료합니다."), QString(),
                           1, false);
            FStarting = false;
            EndRequest::file(2);
            return;
        }
        config.use(QStringLiteral("Config.Ini"));
        config.WriteString(QStringLiteral("SERVER"), QStringLiteral("SERVER_IP_NAME"), *entered);
    }
    showPercent(QStringLiteral("40"));

    if (!DM->dbSvr.connected()) {
        try {
            config.use(QStringLiteral("Config.Ini"));
            DM->dbSvr.setDatabaseName(config.ReadString(QStringLiteral("SERVER"),
                                                        QStringLiteral("SERVER_IP_NAME"),
                                                        QString()) +
                                      QStringLiteral(":QPOS_SVR"));
            DM->dbSvr.connect();
        } catch (const std::exception& error) {
            ShowMessageBox(QStringLiteral("데이터베이스 연결실패\r\nConfig.ini "
                                          "서버IP(SERVER_IP_NAME)를 확인하세요."),
                           TrimBlanks(FailureMessage(error)), 1, true);
            FStarting = false;
            EndRequest::file(2);
            return;
        }
    }
    if (ended())
        return;
    showPercent(QStringLiteral("60"));
    showPercent(QStringLiteral("70"));
    QString problems;
    try {
        problems = LayoutBoard().join(u'\n');
    } catch (const std::exception& error) {
        problems = QString::fromUtf8(error.what());
    }
    if (!problems.isEmpty()) {
        // Bad values in "Option.Ini" took their defaults; the board starts all the same.
        WriteErrorLog(problems);
        QMessageBox::critical(this, QString(), problems);
    }
}

QStringList TfmDidMain::LayoutBoard() {
    return TBoardLayout(*this, DM->MainConfig, DM->ProgramFolder(),
                        [this](const QString& percent) { showPercent(percent); })
        .Run();
}

void TfmDidMain::StartBoard() {
    ReadDidOptions();
    LoadSaleDate();
    FRefresh->Start();
}

void TfmDidMain::ReadDidOptions() {
    numora::ReadDidOptions(DM->dbSvr, DM->PcKey(),
                           [this](const QString& name) { return label(name); });
}

void TfmDidMain::LoadSaleDate() {
    FRefresh->FSaleDate = numora::LoadSaleDate(DM->dbSvr);
}

void TfmDidMain::PauseRefresh() {
    FRefresh->Pause();
}

void TfmDidMain::ResumeRefresh() {
    FRefresh->Resume();
}

void TfmDidMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfmDidMain::FormShow() {
    if (!FStarting)
        return;
    StartBoard();
    ServiceNotify::Ready();
    FStarting = false;
}

void TfmDidMain::imgLogoDblClick() {
    if (ShowMessageBox(QStringLiteral("프로그램을 종료 하시겠습니까?"), QString(), 2, false) == 1)
        close();
}

void TfmDidMain::lbTopDblClick() {
    EditTitles(*this);
}

void TfmDidMain::lbRightDblClick() {
    PauseRefresh();
    // However the editor ends, it goes and the board refreshes again.
    const auto resume = qScopeGuard([this] {
        delete fmOption;
        fmOption = nullptr;
        ResumeRefresh();
    });
    if (!fmOption)
        fmOption = new TfmOption(TDM::ComputerName());
    if (EndRequest::runModal(*fmOption) == 1)
        ReadDidOptions();
}

void TfmDidMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    EndRequest::file(0);
}

void TfmDidMain::FormClose() {
    Timer1.stop();
    if (DM)
        DM->dbSvr.disconnect();
}

} // namespace numora
