#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace numora {

// Turns the stop signals (SIGTERM from a service manager or a shutdown,
// SIGINT from Ctrl-C, SIGHUP when the session ends) into a Qt signal on the
// user-interface thread, through a pipe that the handler writes one byte to:
// nothing but that write happens inside the handler.
class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once a stop signal has arrived, before the user-interface thread
    // has taken it: code that blocks that thread (a network request) asks
    // this to give up in time.
    static bool received();

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> FNotifier;
};

} // namespace numora
