#pragma once

#include "board/CallSound.h"
#include "board/NewestBlink.h"
#include "board/OrderRefresh.h"
#include "support/FakePlayer.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace numora::test {

// The board's refresh with its eleven number labels, as the main window
// holds them, off screen; the call sound goes to a stand-in for the sound
// device. Shared by the refresh's tests and its benchmark.
struct BoardRig {
    BoardRig(std::function<fb::Database&()> database, std::function<QString()> programFolder);

    LabelLookup lookup();
    QStringList captions(const QString& prefix, int count) const;
    // One tick of Timer1, or one refresh alone, and the wait (bounded by the
    // server's deadlines) until its answer has filled the board. False when
    // none came.
    bool tick();
    bool refreshOnce();

    QStringList ready() const { return captions(QStringLiteral("lbOrder0"), 6); }
    QStringList preparing() const { return captions(QStringLiteral("lbReady0"), 5); }

    QWidget widget;
    QTimer timer1;
    QTimer timer2;
    QTimer timer3;
    FakePlayer player;
    CallSound sound;
    NewestBlink blink;
    OrderRefresh refresh;
};

} // namespace numora::test
