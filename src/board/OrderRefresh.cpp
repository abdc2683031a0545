#include "board/OrderRefresh.h"

#include "board/BoardFailure.h"
#include "board/CallSound.h"
#include "board/NewestBlink.h"
#include "board/OrderQuery.h"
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
      FBlink(blink) {
    connect(&Timer1, &QTimer::timeout, this, &OrderRefresh::Timer1Timer);
    connect(&FPausedPing, &QTimer::timeout, this, &OrderRefresh::pingWhilePaused);
}

void OrderRefresh::start() {
    FFirstRefresh = true;
    FSaleDateAge.start();
    resume();
}

void OrderRefresh::followSaleDate(fb::Database& database) {
    if (!FSaleDateAge.isValid() || FSaleDateAge.elapsed() < FSaleDateIntervalMs)
        return;
    const QString saleDate = ReadSaleDate(database);
    FSaleDateAge.restart();
    if (saleDate == FSaleDate)
        return;
    // The new day's orders are all that the query returns from now on; its
    // newest ready order is announced even when its number and station
    // happen to match the old day's last one.
    FSaleDate = saleDate;
    FLastReadyKey.clear();
}

void OrderRefresh::pause() {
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
    if (idle == 0 || std::min(FPausedFor.elapsed(), InputIdle::elapsedMs()) < idle)
        ServiceNotify::watchdog();
}

void OrderRefresh::resume() {
    FPausedPing.stop();
    Health::settingsOpen(false);
    Timer1.setInterval(RefreshSoonMs);
    Timer1.start();
}

void OrderRefresh::setCaption(const QString& name, const QString& caption) {
    if (QLabel* label = FLabels(name))
        label->setText(caption);
}

void OrderRefresh::Timer1Timer() {
    Timer1.stop();
    if (!DidOptions[OptMainKds].OptUse) {
        for (int n = 1; n <= 6; ++n) {
            setCaption(QStringLiteral("lbOrder0%1").arg(n), QString());
            if (n <= 5)
                setCaption(QStringLiteral("lbReady0%1").arg(n), QString());
        }
        Health::ordersShown(0, 0);
    } else {
        RefreshOrders();
        FFirstRefresh = false;
    }
    Timer1.setInterval(RefreshIntervalMs);
    Timer1.start();
    ServiceNotify::watchdog();
    Health::refreshRound();
}

void OrderRefresh::RefreshOrders() {
    QElapsedTimer took;
    took.start();
    FailureKind reading = FailureKind::BusinessDateRead;
    try {
        fb::Database& database = FDatabase();
        followSaleDate(database);
        reading = FailureKind::OrdersRead;
        fb::Transaction transaction(database);
        fb::DataSet orders(database, transaction);
        orders.setSelectSql(OrderQuerySql(DidOptions[OptMainKds].OptValueStr, FSaleDate));
        orders.open();

        const bool waitNumbers = DidOptions[OptUseWaitNo].OptUse;
        std::vector<OrderRecord> preparing;
        std::vector<OrderRecord> ready;
        for (orders.first(); !orders.eof(); orders.next()) {
            OrderRecord row;
            row.finishFlag = orders.fieldAsInteger(QStringLiteral("finish_flag"));
            row.changed = orders.field(QStringLiteral("upd_dt"));
            row.orderNo = orders.field(QStringLiteral("order_no"));
            row.caption = orders.fieldAsString(waitNumbers ? QStringLiteral("wait_no")
                                                           : QStringLiteral("order_no"));
            row.station = orders.fieldAsString(QStringLiteral("op_kpc_name"));
            (row.finishFlag == 1 ? preparing : ready).push_back(std::move(row));
        }
        SortNewestFirst(preparing);
        SortNewestFirst(ready);

        for (int k = 1; k <= 5; ++k)
            setCaption(QStringLiteral("lbReady0%1").arg(k), k <= static_cast<int>(preparing.size())
                                                                ? preparing[k - 1].caption
                                                                : QString());
        for (int k = 1; k <= 6; ++k)
            setCaption(QStringLiteral("lbOrder0%1").arg(k),
                       k <= static_cast<int>(ready.size()) ? ready[k - 1].caption : QString());

        const QString newestStation = ready.empty() ? QString() : ready.front().station;
        const QLabel* newest = FLabels(QStringLiteral("lbOrder01"));
        const QString newestCaption = newest ? newest->text() : QString();
        const QString key = newestCaption + u' ' + newestStation;
        if (!FFirstRefresh && !newestCaption.isEmpty() && key != FLastReadyKey) {
            if (DidOptions[OptBlinkLastOrder].OptUse)
                FBlink.start();
            FSound.announce();
        }
        FLastReadyKey = key;
        Health::refreshed(took.elapsed(), std::min<int>(ready.size(), 6),
                          std::min<int>(preparing.size(), 5));
        qCDebug(lcBoard, "Refreshed in %lld ms: %lld ready, %lld in preparation, newest %s",
                took.elapsed(), static_cast<long long>(ready.size()),
                static_cast<long long>(preparing.size()), qPrintable(key));
    } catch (const std::exception& failure) {
        Health::refreshFailed(took.elapsed(), FailureKindOf(failure, reading));
        ReportFailure(QStringLiteral("DID 데이터 로딩 실패"), failure);
    }
}

} // namespace numora
