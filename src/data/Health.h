#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace numora {

// The failures that the health counts. A call that the server did not answer
// in time and a lost connection count as such, whatever operation met them;
// every other failure counts by its operation.
enum class FailureKind : int {
    LostConnection,
    StatementDeadline,
    Connect,
    BusinessDateRead,
    OptionsRead,
    OrdersRead,
};

// The board's health for a chain's monitoring: Prometheus metrics in the file
// that the installation setting NUMORA_METRICS_FILE names, served by the node
// exporter's textfile collector. The one Health of a run exists while the
// board runs as the only copy; the layers report into it with one static
// call each, which does nothing while there is none. The file is replaced
// whole at every change of state, and by the rounds of the refresh at most
// once a second.
class Health {
public:
    // An empty file name writes nothing. The file says at once that the board runs.
    explicit Health(const QString& file);
    // The board has ended: the file says so.
    ~Health();
    Health(const Health&) = delete;
    Health& operator=(const Health&) = delete;

    // A round of the refresh has ended; the file follows within a second.
    static void refreshRound();
    // One refresh read the orders: its time, and the numbers it shows.
    static void refreshed(qint64 milliseconds, int ready, int preparing);
    // One refresh failed after the given time.
    static void refreshFailed(qint64 milliseconds, FailureKind kind);
    static void failed(FailureKind kind);
    // The board shows numbers without reading them (blanked).
    static void ordersShown(int ready, int preparing);
    static void callAnnounced();
    static void settingsOpen(bool open);
    // The board has turned the screen off (outside the shop's hours) or on.
    static void screenOn(bool on);
    static void scaleFactor(std::optional<double> factor);
    // The update server answered the check, or the check failed.
    static void updateChecked(bool answered);
    // Hand-overs to the updater after which the program's version stayed as
    // it was (the offer stands), and when the next one may be, in Unix time.
    static void updateHandOversFailed(int handOvers, qint64 nextTry);
    // The service's restart count. Asked by the Health itself, off the
    // user-interface thread, once the board runs and only when it writes a
    // file: the system bus may keep a question waiting for long.
    static void serviceRestarts(std::optional<quint32> restarts);

    // The file's text as it stands.
    QByteArray text() const;

private:
    static constexpr qint64 kRoundWriteMs = 1000;

    void write();
    void dialogsOpen(int open);
    void askServiceRestarts();

    QString FFile;
    // The registry of the metrics and the series in it (Health.cpp).
    struct Metrics;
    std::unique_ptr<Metrics> FMetrics;
    bool FRestartsAsked = false;
    struct Answers;
    std::shared_ptr<Answers> FAnswers; // shared with the thread that asks

    QElapsedTimer FSinceWrite;
    QTimer FPendingWrite;
    QString FLastError;
};

} // namespace numora
