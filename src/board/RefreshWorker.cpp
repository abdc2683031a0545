#include "board/RefreshWorker.h"

#include "board/BoardOptions.h"
#include "platform/service/LeftThreads.h"
#include "platform/service/Log.h"
#include "platform/service/StopSignals.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace numora {

namespace {

// How long the end of the program waits for the worker once its call is
// cut. Only a connect that the server does not answer takes longer (its own
// deadline): the thread is then left to end with the process.
constexpr std::chrono::milliseconds kEndWait{3000};

} // namespace

// Everything the thread touches; shared with it, so that a thread left to
// end with the process never sees it go.
struct RefreshWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(State&)>> jobs;
    bool stop = false;
    bool finished = false;
    std::condition_variable ended;
    QObject* receiver = nullptr; // null once the owner is gone
    fb::Database::Settings settings;

    // The thread's own; abortCalls alone may be called from elsewhere.
    fb::Database database;
    fb::PreparedSelect orders{database};

    void run() {
        // Stop signals belong to the user-interface thread.
        StopSignals::block();
        std::unique_lock lock(mutex);
        while (!stop) {
            if (jobs.empty()) {
                wake.wait(lock);
                continue;
            }
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job(*this);
            lock.lock();
        }
        lock.unlock();
        orders.unprepare();
        database.disconnect();
        lock.lock();
        finished = true;
        ended.notify_all();
    }

    // Runs fn on the receiver's thread, unless the owner is gone.
    void deliver(std::function<void()> fn) {
        const std::lock_guard lock(mutex);
        if (receiver && !stop)
            QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
    }

    void connectIfNeeded() {
        if (database.connected())
            return;
        {
            const std::lock_guard lock(mutex);
            database.setSettings(settings);
        }
        database.connect();
    }

    // After a failure the next round starts afresh: a new attachment (the
    // old one may be cut, or shut down by the server) and the statement
    // prepared on it.
    void forget() noexcept {
        orders.unprepare();
        database.disconnect();
    }

    RefreshResult round(const RefreshRequest& request) {
        RefreshResult result;
        QElapsedTimer took;
        took.start();
        result.reading =
            request.readSaleDate ? FailureKind::BusinessDateRead : FailureKind::OrdersRead;
        try {
            connectIfNeeded();
            QString saleDate = request.saleDate;
            if (request.readSaleDate) {
                saleDate = ReadSaleDate(database);
                result.saleDateRead = true;
                result.saleDate = saleDate;
            }
            result.reading = FailureKind::OrdersRead;
            const QString sql = OrderStatementSql(request.station == AllStations);
            const QStringList values = OrderStatementValues(request.station, saleDate);
            fb::Transaction transaction(database);
            if (!orders.preparedFor(sql))
                orders.prepare(transaction, sql);
            fb::DataSet rows(database, transaction);
            // A value longer than its column can equal no row: the text
            // statement finds none, and so does the board without asking.
            if (orders.fits(values))
                rows.open(orders, values);
            for (rows.first(); !rows.eof(); rows.next()) {
                OrderRecord row;
                row.finishFlag = rows.fieldAsInteger(QStringLiteral("finish_flag"));
                row.changed = rows.field(QStringLiteral("upd_dt"));
                row.orderNo = rows.field(QStringLiteral("order_no"));
                row.caption = rows.fieldAsString(request.waitNumbers ? QStringLiteral("wait_no")
                                                                     : QStringLiteral("order_no"));
                row.station = rows.fieldAsString(QStringLiteral("op_kpc_name"));
                (row.finishFlag == 1 ? result.preparing : result.ready).push_back(std::move(row));
            }
            SortNewestFirst(result.preparing);
            SortNewestFirst(result.ready);
        } catch (...) {
            result.failure = std::current_exception();
            forget();
        }
        result.milliseconds = took.elapsed();
        return result;
    }

    bool probe() {
        try {
            connectIfNeeded();
            ReadSaleDate(database);
            return true;
        } catch (...) {
            forget();
            return false;
        }
    }
};

RefreshWorker::RefreshWorker(QObject& receiver)
    : FReceiver(receiver), FState(std::make_shared<State>()) {
    FState->receiver = &FReceiver;
    std::thread([state = FState] { state->run(); }).detach();
}

RefreshWorker::~RefreshWorker() {
    std::unique_lock lock(FState->mutex);
    FState->stop = true;
    FState->receiver = nullptr;
    FState->jobs.clear();
    FState->wake.notify_all();
    lock.unlock();
    FState->database.abortCalls();
    lock.lock();
    if (!FState->ended.wait_for(lock, kEndWait, [this] { return FState->finished; })) {
        LeftThreads::mark();
        qCWarning(lcDb, "The refresh's database work did not end in time; it ends with the "
                        "program.");
    }
}

void RefreshWorker::useSettings(const fb::Database::Settings& settings) {
    const std::lock_guard lock(FState->mutex);
    FState->settings = settings;
}

void RefreshWorker::post(std::function<void(State&)> job) {
    FBusy = true;
    const std::lock_guard lock(FState->mutex);
    FState->jobs.push_back(std::move(job));
    FState->wake.notify_all();
}

void RefreshWorker::refresh(const RefreshRequest& request,
                            std::function<void(RefreshResult)> done) {
    post([this, request, done = std::move(done)](State& state) {
        RefreshResult result = state.round(request);
        state.deliver([this, done, result = std::move(result)] {
            FBusy = false;
            done(result);
        });
    });
}

void RefreshWorker::probe(std::function<void(bool answered)> done) {
    post([this, done = std::move(done)](State& state) {
        const bool answered = state.probe();
        state.deliver([this, done, answered] {
            FBusy = false;
            done(answered);
        });
    });
}

} // namespace numora
