#pragma once

#include "board/BoardOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace numora {

class CallSound;

// Delays of Timer1: the first refresh and the one after a settings screen
// come soon; every other one comes one second after the previous one ended.
enum RefreshDelay : int { RefreshSoonMs = 100, RefreshIntervalMs = 1000 };

class NewestBlink;

// The refresh cycle: every tick of Timer1 reads the orders of the business
// day, fills the number labels and announces a newly ready order. Timer1 is
// re-armed one second after each refresh ends.
class OrderRefresh : public QObject {
    Q_OBJECT
public:
    OrderRefresh(QTimer& timer1, std::function<fb::Database&()> database, LabelLookup labels,
                 CallSound& sound, NewestBlink& blink);

    // The board is shown: the first refresh records the newest ready order
    // without announcing it, 100 ms from now.
    void start();
    // A settings screen is open: no refresh until Resume.
    void pause();
    void resume();

    void Timer1Timer();
    void RefreshOrders();

    QString FSaleDate;
    // The POS opens the next business day while the board runs for months:
    // the date is read again with the refresh once this interval has passed.
    int FSaleDateIntervalMs = 60000;
    // How often the watchdog hears from the board while the refresh is paused.
    int FPausedPingMs = 10000;
    bool FFirstRefresh = false;
    // Caption of lbOrder01, a blank and the station of the newest ready row,
    // as the last completed refresh left them.
    QString FLastReadyKey;

private:
    void followSaleDate(fb::Database& database);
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
};

} // namespace numora
