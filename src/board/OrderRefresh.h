#pragma once

#include "board/BoardFailure.h"
#include "board/BoardOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace numora {

class CallSound;

// Delays of Timer1: the first refresh and the one after a settings screen
// come soon; every other one comes one second after the previous one ended.
enum RefreshDelay : int { RefreshSoonMs = 100, RefreshIntervalMs = 1000 };

class NewestBlink;
class RefreshWorker;
struct RefreshResult;

// The refresh cycle: every tick of Timer1 reads the orders of the business
// day, fills the number labels and announces a newly ready order. Timer1 is
// re-armed one second after each refresh ends. The reading runs on a worker
// thread with an attachment of its own (RefreshWorker); its answer fills the
// board on the user-interface thread, which never waits for the server.
// While a box about an unreachable server is up, the worker tries the server
// again, and the box closes once it answers.
class OrderRefresh : public QObject, public ServerRetry {
    Q_OBJECT
public:
    // database: the board's connection, whose server and account the
    // worker's own attachment uses.
    OrderRefresh(QTimer& timer1, std::function<fb::Database&()> database, LabelLookup labels,
                 CallSound& sound, NewestBlink& blink);
    ~OrderRefresh() override;

    // The board is shown: the first refresh records the newest ready order
    // without announcing it, 100 ms from now.
    void start();
    // A settings screen is open: no refresh until Resume.
    void pause();
    void resume();

    void Timer1Timer();
    // Sends one round to the worker; its answer fills the board, then calls
    // then (if set). A round already under way is not doubled.
    void RefreshOrders(std::function<void()> then = {});
    bool refreshing() const;

    void startRetrying(std::function<void()> answered) override;
    void stopRetrying() override;

    QString FSaleDate;
    // The POS opens the next business day while the board runs for months:
    // the date is read again with the refresh once this interval has passed.
    int FSaleDateIntervalMs = 60000;
    // How often the watchdog hears from the board while the refresh is paused.
    int FPausedPingMs = 10000;
    // How soon the server is tried again while a box about it is up.
    int FRetryMs = 1000;
    int FRetries = 0; // tries of the server while a box about it was up
    bool FFirstRefresh = false;
    // Caption of lbOrder01, a blank and the station of the newest ready row,
    // as the last completed refresh left them.
    QString FLastReadyKey;

signals:
    // A round's answer has filled the board, or its failure has been
    // reported and the box closed; also a tick that blanked the board.
    void roundEnded();

private:
    void apply(const RefreshResult& result);
    void endTick();
    void retry();
    void pingWhilePaused();
    void setCaption(const QString& name, const QString& caption);

    QTimer& Timer1;
    std::function<fb::Database&()> FDatabase;
    LabelLookup FLabels;
    CallSound& FSound;
    NewestBlink& FBlink;
    QElapsedTimer FSaleDateAge;
    // While a settings screen holds the refresh, the board is alive all the
    // same: the service's watchdog keeps hearing from it, for as long as the
    // screen may stay open without input.
    QTimer FPausedPing;
    QElapsedTimer FPausedFor;
    bool FPaused = false;
    QTimer FRetry;
    std::function<void()> FAnswered;
    std::unique_ptr<RefreshWorker> FWorker;
};

} // namespace numora
