/*
 * Builds the refresh with its timers, sound and blink around labels on a hidden widget, and turns
 * its asynchronous rounds into blocking calls. tick() and refreshOnce() differ only in how they
 * start a round; both then wait for roundEnded, after which captions() reads the labels.
 */
#include "support/BoardRig.h"

#include <QLabel>
#include <QSignalSpy>

namespace numora::test {

BoardRig::BoardRig(std::function<fb::Database&()> database, std::function<QString()> programFolder)
    : sound(timer2, player, std::move(programFolder)), blink(timer3, lookup()),
      refresh(timer1, std::move(database), lookup(), sound, blink) {
    for (int n = 1; n <= 6; ++n)
        (new QLabel(&widget))->setObjectName(QStringLiteral("lbOrder0%1").arg(n));
    for (int n = 1; n <= 5; ++n)
        (new QLabel(&widget))->setObjectName(QStringLiteral("lbReady0%1").arg(n));
}

namespace {

// Two deadlines (a connect and a statement) and the box's handling.
constexpr int kRoundWaitMs = 30000;

bool runRound(OrderRefresh& refresh, const std::function<void()>& start) {
    // The spy must exist before start(): a round that ends inside that call is already counted,
    // and waiting for a further signal would run into the timeout.
    QSignalSpy ended(&refresh, &OrderRefresh::roundEnded);
    start();
    return !ended.isEmpty() || ended.wait(kRoundWaitMs);
}

} // namespace

bool BoardRig::tick() {
    return runRound(refresh, [this] { refresh.Timer1Timer(); });
}

bool BoardRig::refreshOnce() {
    return runRound(refresh, [this] { refresh.RefreshOrders(); });
}

LabelLookup BoardRig::lookup() {
    // The name is searched at each call, so the lookup can be handed out before the constructor
    // has made the labels.
    return [this](const QString& name) { return widget.findChild<QLabel*>(name); };
}

QStringList BoardRig::captions(const QString& prefix, int count) const {
    QStringList texts;
    // The label is used without a null check, so prefix and count must fit the names made in the
    // constructor.
    for (int n = 1; n <= count; ++n)
        texts << widget.findChild<QLabel*>(prefix + QString::number(n))->text();
    return texts;
}

} // namespace numora::test
