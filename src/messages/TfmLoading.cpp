/*
 * Builds the please-wait box and ties its animation to its visibility. The constructor lays out
 * the label and FormCreate places the box; showOverlay then shows it and starts the thread that
 * feeds the label. Closing stops that thread before the close event is accepted.
 */
#include "messages/TfmLoading.h"

#include "messages/TThreadLoad.h"
#include "ui/ScreenContext.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace numora {

TfmLoading* fmLoading = nullptr;

TfmLoading::TfmLoading() {
    setObjectName(QStringLiteral("fmLoading"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The dialog that waits behind the box keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    lbLoading = new QLabel(TThreadLoad::loadingText(), this);
    lbLoading->setObjectName(QStringLiteral("lbLoading"));
    lbLoading->setGeometry(3, 3, 362, 70);
    lbLoading->setAlignment(Qt::AlignCenter);
    lbLoading->setAutoFillBackground(true);
    QPalette paper = lbLoading->palette();
    paper.setColor(QPalette::Window, Qt::white);
    paper.setColor(QPalette::WindowText, Qt::black);
    lbLoading->setPalette(paper);
    QFont font(QStringLiteral("맑은 고딕"));
    font.setPixelSize(19);
    font.setBold(true);
    lbLoading->setFont(font);

    FormCreate();
}

TfmLoading::~TfmLoading() = default;

void TfmLoading::FormCreate() {
    // The label sits at 3, 3, so 6 extra pixels leave an even rim: 362 by 70 gives 368 by 76.
    setFixedSize(lbLoading->width() + 6, lbLoading->height() + 6);
    const QWidget* main = ScreenContext::mainWindow();
    QRect over;
    if (main && main->isVisible())
        over = main->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->geometry();
    move(over.center() - QPoint(width() / 2, height() / 2));
}

void TfmLoading::showOverlay() {
    show();
    // A second call keeps the running thread. If starting one throws, the box is already visible.
    if (!FThreadLoad)
        FThreadLoad = std::make_unique<TThreadLoad>(lbLoading);
}

void TfmLoading::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    event->accept();
}

void TfmLoading::FormCloseQuery() {
    if (!FThreadLoad)
        return;
    // Stopping first draws the frames still queued; destroying the object alone would discard
    // them.
    FThreadLoad->stopAndWait();
    FThreadLoad.reset();
}

} // namespace numora
