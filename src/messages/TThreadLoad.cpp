#include "messages/TThreadLoad.h"

#include <QCoreApplication>
#include <QLabel>

namespace numora {

TThreadLoad::TThreadLoad(QLabel* overlayLabel)
    : FOverlayWnd(overlayLabel), FThread(&TThreadLoad::Execute, this) {}

TThreadLoad::~TThreadLoad() {
    FTerminated = true;
    if (FThread.joinable())
        FThread.join();
}

void TThreadLoad::Execute() {
    try {
        // The first wait always runs: an overlay closed at once still shows its first frame.
        do {
            std::this_thread::sleep_for(kFramePeriod);
            QMetaObject::invokeMethod(this, &TThreadLoad::ShowNextFrame, Qt::QueuedConnection);
        } while (!FTerminated);
    } catch (...) {
        // A failed frame request ends the animation; the label keeps its last frame.
    }
}

void TThreadLoad::stopAndWait() {
    FTerminated = true;
    if (FThread.joinable())
        FThread.join();
    // The thread only posts its frames; draw the ones it posted before it ended.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TThreadLoad::ShowNextFrame() {
    if (FCount > 10)
        FCount = 0;
    const QString text = loadingText() + QString(FCount, u'.');
    if (FOverlayWnd) {
        FOverlayWnd->setText(text);
        FOverlayWnd->repaint();
    }
    ++FCount;
    emit frameShown(text);
}

} // namespace numora
