#pragma once

#include "board/OrderQuery.h"
#include "data/Health.h"
#include "platform/firebird/Firebird.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace numora {

// What one refresh round asks of the POS server.
struct RefreshRequest {
    QString station;  // OptMainKds's text
    QString saleDate; // the business date the board shows
    bool readSaleDate = false;
    bool waitNumbers = false; // captions from wait_no instead of order_no
};

// What it got: the rows of each kind newest first, or the failure.
struct RefreshResult {
    std::exception_ptr failure;
    FailureKind reading = FailureKind::OrdersRead; // what was being read when it failed
    bool saleDateRead = false;
    QString saleDate;
    std::vector<OrderRecord> preparing;
    std::vector<OrderRecord> ready;
    qint64 milliseconds = 0;
};

// The refresh's database work on a thread of its own, with an attachment of
// its own, so that a server that is slow or stopped never holds the
// user-interface thread. The order statement is prepared once per attachment
// and shape (every station or one) and run with the business date and the
// station as parameters. One job runs at a time; its answer comes back on
// the thread of the receiver given at construction.
class RefreshWorker {
public:
    explicit RefreshWorker(QObject& receiver);
    // Cuts a call in progress and ends the thread; never waits for the server.
    ~RefreshWorker();
    RefreshWorker(const RefreshWorker&) = delete;
    RefreshWorker& operator=(const RefreshWorker&) = delete;

    // Where and as whom to connect; taken at the next connect.
    void useSettings(const fb::Database::Settings& settings);

    // One refresh round. The attachment is made when there is none; a
    // failure drops it with its statement.
    void refresh(const RefreshRequest& request, std::function<void(RefreshResult)> done);
    // Whether the server answers: reconnects when the attachment is gone and
    // reads the business date.
    void probe(std::function<void(bool answered)> done);
    bool busy() const { return FBusy; }

private:
    struct State;
    void post(std::function<void(State&)> job);

    QObject& FReceiver;
    std::shared_ptr<State> FState;
    std::atomic<bool> FBusy = false;
};

} // namespace numora
