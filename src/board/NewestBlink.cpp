/*
 * Blinks one label through a chain of single timer steps: start() clears the elapsed time, and
 * each step that is not the last flips the label and starts the timer again.
 */
#include "board/NewestBlink.h"

#include <QLabel>
#include <QTimer>

namespace numora {

NewestBlink::NewestBlink(QTimer& timer3, LabelLookup labels)
    : Timer3(timer3), FLabels(std::move(labels)) {
    Timer3.setInterval(500);
    connect(&Timer3, &QTimer::timeout, this, &NewestBlink::Timer3Timer);
}

void NewestBlink::start() {
    FBlinkElapsed = 0;
    Timer3.start();
}

void NewestBlink::Timer3Timer() {
    Timer3.stop();
    FBlinkElapsed += Timer3.interval();
    QLabel* newest = FLabels(QStringLiteral("lbOrder01"));
    if (!newest)
        return;
    // Read afresh on every step: switching the option off ends the blink.
    const qint64 blinkTime = qint64{DidOptions[OptBlinkLastOrder].OptValueInt} * 1000;
    // With 3 seconds the label flips at 500 to 2500 ms and stays visible from 3000.
    if (FBlinkElapsed >= blinkTime) {
        newest->setHidden(false);
        return;
    }
    newest->setHidden(!newest->isHidden());
    Timer3.start();
}

} // namespace numora
