#pragma once

#include "board/BoardOptions.h"

#include <QObject>

class QTimer;

namespace numora {

// Makes the newest ready number blink for the seconds of option 1004, one
// visibility switch per tick of Timer3.
class NewestBlink : public QObject {
    Q_OBJECT
public:
    NewestBlink(QTimer& timer3, LabelLookup labels);

    // A new ready order: the blink lasts the full time again from now.
    void start();
    void Timer3Timer();

    int FBlinkElapsed = 0;

private:
    QTimer& Timer3;
    LabelLookup FLabels;
};

} // namespace numora
