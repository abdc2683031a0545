/*
 * Turns timer ticks into refresh rounds and their answers into captions and calls. A tick stops
 * Timer1, copies the options and business date into a request and returns; the worker's answer
 * comes back later through the event loop, goes through apply() and then endTick(), which arms the
 * next tick. Refreshes and probes of an unreachable server share one worker, whose busy flag keeps
 * them apart. The options and FSaleDate must be read before start(), because the first round uses
 * them as they stand.
 */
#include "board/OrderRefresh.h"

#include "board/BoardFailure.h"
#include "board/CallSound.h"
#include "board/NewestBlink.h"
#include "board/OrderQuery.h"
#include "board/RefreshWorker.h"
#include "data/Health.h"
#include "platform/firebird/Firebird.h"
#include "platform/modal/InputIdle.h"
#include "platform/modal/UnattendedSettings.h"
#include "platform/service/Log.h"
#include "platform/service/ServiceNotify.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace numora {

OrderRefresh::OrderRefresh(QTimer& timer1, std::function<fb::Database&()> database,
                           LabelLookup labels, CallSound& sound, NewestBlink& blink)
    : Timer1(timer1), FDatabase(std::move(database)), FLabels(std::move(labels)), FSound(sound),
      FBlink(blink), FWorker(std::make_unique<RefreshWorker>(*this)) {
    connect(&Timer1, &QTimer::timeout, this, &OrderRefresh::Timer1Timer);
    connect(&FPausedPing, &QTimer::timeout, this, &OrderRefresh::pingWhilePaused);
    FRetry.setSingleShot(true);
    connect(&FRetry, &QTimer::timeout, this, &OrderRefresh::retry);
    // The destructor takes this registration back, so that no pointer to a destroyed object stays
    // behind.
    SetServerRetry(this);
}

OrderRefresh::~OrderRefresh() {
    SetServerRetry(nullptr);
}

void OrderRefresh::start() {
    FFirstRefresh = true;
    // The date counts as fresh from here, so the first round does not read it again.
    FSaleDateAge.start();
    resume();
}

void OrderRefresh::pause() {
    FPaused = true;
    Timer1.stop();
    FPausedFor.start();
    FPausedPing.start(FPausedPingMs);
    Health::settingsOpen(true);
}

void OrderRefresh::pingWhilePaused() {
    // A settings screen that nobody touches closes itself after the editor
    // idle time. One that stays longer is stuck: the watchdog no longer hears
    // from the board, and the service ends it.
    const int idle = EditorIdleMs();
    // The smaller of the two times counts, so a screen just opened gets its full idle time. With a
    // limit of 60000 ms, a screen open for 20000 ms after 300000 ms without input gives 20000 and
    // still pings. A limit of 0 pings without end.
    if (idle == 0 || std::min(FPausedFor.elapsed(), InputIdle::elapsedMs()) < idle)
        ServiceNotify::watchdog();
}

void OrderRefresh::resume() {
    FPaused = false;
    FPausedPing.stop();
    Health::settingsOpen(false);
    Timer1.setInterval(RefreshSoonMs);
    Timer1.start();
}

void OrderRefresh::setCaption(const QString& name, const QString& caption) {
    if (QLabel* label = FLabels(name))
        label->setText(caption);
}

bool OrderRefresh::refreshing() const {
    return FWorker->busy();
}

void OrderRefresh::Timer1Timer() {
    // Timer1 repeats by itself; stopped here, it cannot tick again while the round runs.
    Timer1.stop();
    // A round under way (the board resumed while it ran) re-arms the timer when it ends.
    if (FWorker->busy())
        return;
    if (!DidOptions[OptMainKds].OptUse) {
        for (int n = 1; n <= 6; ++n) {
            setCaption(QStringLiteral("lbOrder0%1").arg(n), QString());
            if (n <= 5)
                setCaption(QStringLiteral("lbReady0%1").arg(n), QString());
        }
        Health::ordersShown(0, 0);
        endTick();
        emit roundEnded();
        return;
    }
    RefreshOrders([this] {
        // Cleared only after apply(), which needs it still set to keep the first round silent.
        FFirstRefresh = false;
        endTick();
    });
}

// Reached after a failed round too, so the cycle goes on. The interval counts from the end of the
// round: one that takes 400 ms puts the ticks 1400 ms apart.
void OrderRefresh::endTick() {
    // A settings screen opened meanwhile re-arms the timer when it closes.
    if (!FPaused) {
        Timer1.setInterval(RefreshIntervalMs);
        Timer1.start();
    }
    ServiceNotify::watchdog();
    Health::refreshRound();
}

void OrderRefresh::RefreshOrders(std::function<void()> then) {
    // A call dropped here never runs its then.
    if (FWorker->busy())
        return;
    FWorker->useSettings(FDatabase().settings());
    RefreshRequest request;
    request.station = DidOptions[OptMainKds].OptValueStr;
    request.saleDate = FSaleDate;
    request.waitNumbers = DidOptions[OptUseWaitNo].OptUse;
    // The POS opens the next business day while the board runs for months:
    // the date is read again with the refresh once its interval has passed.
    request.readSaleDate = FSaleDateAge.isValid() && FSaleDateAge.elapsed() >= FSaleDateIntervalMs;
    FWorker->refresh(request, [this, then = std::move(then)](const RefreshResult& result) {
        apply(result);
        if (then)
            then();
        emit roundEnded();
    });
}

void OrderRefresh::apply(const RefreshResult& result) {
    // Handled before the failure, because a round can read the date and then fail on the orders.
    if (result.saleDateRead) {
        FSaleDateAge.restart();
        if (result.saleDate != FSaleDate) {
            // The new day's orders are all that the query returns from now
            // on; its newest ready order is announced even when its number
            // and station happen to match the old day's last one.
            FSaleDate = result.saleDate;
            FLastReadyKey.clear();
        }
    }
    if (result.failure) {
        try {
            std::rethrow_exception(result.failure);
        } catch (const std::exception& failure) {
            Health::refreshFailed(result.milliseconds, FailureKindOf(failure, result.reading));
            // Timer1 is still stopped here, but the worker has already cleared its busy flag, so
            // retry() can send probes while the box is up.
            ReportFailure(QStringLiteral("DID 데이터 로딩 실패"), failure);
        }
        return;
    }
    const std::vector<OrderRecord>& preparing = result.preparing;
    const std::vector<OrderRecord>& ready = result.ready;
    // The names cross over: the lbReady labels show orders in preparation, the lbOrder labels
    // finished ones. With three rows in preparation, lbReady04 and lbReady05 are blanked.
    for (int k = 1; k <= 5; ++k)
        setCaption(QStringLiteral("lbReady0%1").arg(k),
                   k <= static_cast<int>(preparing.size()) ? preparing[k - 1].caption : QString());
    for (int k = 1; k <= 6; ++k)
        setCaption(QStringLiteral("lbOrder0%1").arg(k),
                   k <= static_cast<int>(ready.size()) ? ready[k - 1].caption : QString());

    const QString newestStation = ready.empty() ? QString() : ready.front().station;
    const QLabel* newest = FLabels(QStringLiteral("lbOrder01"));
    const QString newestCaption = newest ? newest->text() : QString();
    // The station is part of the key, so the same number finished at a second station counts as
    // new.
    const QString key = newestCaption + u' ' + newestStation;
    if (!FFirstRefresh && !newestCaption.isEmpty() && key != FLastReadyKey) {
        if (DidOptions[OptBlinkLastOrder].OptUse)
            FBlink.start();
        FSound.announce();
    }
    FLastReadyKey = key;
    Health::refreshed(result.milliseconds, std::min<int>(ready.size(), 6),
                      std::min<int>(preparing.size(), 5));
    qCDebug(lcBoard, "Refreshed in %lld ms: %lld ready, %lld in preparation, newest %s",
            result.milliseconds, static_cast<long long>(ready.size()),
            static_cast<long long>(preparing.size()), qPrintable(key));
}

void OrderRefresh::startRetrying(std::function<void()> answered) {
    FAnswered = std::move(answered);
    FRetry.start(FRetryMs);
}

void OrderRefresh::stopRetrying() {
    // An empty FAnswered also tells a probe still under way to ignore its answer.
    FAnswered = nullptr;
    FRetry.stop();
}

void OrderRefresh::retry() {
    if (!FAnswered)
        return;
    if (FWorker->busy()) {
        FRetry.start(FRetryMs);
        return;
    }
    FWorker->useSettings(FDatabase().settings());
    ++FRetries;
    FWorker->probe([this](bool answered) {
        if (!FAnswered)
            return;
        if (!answered) {
            FRetry.start(FRetryMs);
            return;
        }
        qCInfo(lcDb, "The POS server answers again: the box about it closes.");
        // Moved out before the call, since closing the box may set or clear FAnswered while the
        // function runs.
        const std::function<void()> close = std::move(FAnswered);
        FAnswered = nullptr;
        close();
    });
}

} // namespace numora
