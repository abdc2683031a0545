#include "data/Health.h"

#include "Version.h"
#include "platform/files/FileReplacement.h"
#include "platform/modal/EndRequest.h"
#include "platform/service/Log.h"
#include "platform/service/ServiceRestarts.h"
#include "platform/service/StartupTrace.h"
#include "platform/service/StopSignals.h"

#include <QCoreApplication>
#include <QDateTime>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <type_traits>

namespace numora {

namespace {

Health* gHealth = nullptr;

double now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double seconds(qint64 milliseconds) {
    return static_cast<double>(milliseconds) / 1000.0;
}

// Label values of the failure kinds, in the order of FailureKind.
const char* const kKindNames[] = {"lost_connection",    "statement_deadline", "connect",
                                  "business_date_read", "options_read",       "orders_read"};
constexpr std::size_t kKinds = std::size(kKindNames);

using prometheus::Counter;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Registry;

Family<Gauge>& gauges(Registry& registry, const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

Family<Counter>& counters(Registry& registry, const char* name, const char* help) {
    return prometheus::BuildCounter().Name(name).Help(help).Register(registry);
}

// A series that the file leaves out until its value is known, rather than
// guess one; its family is made anew when the value changes (a counter only
// counts up).
template <typename Metric> class LaterSeries {
public:
    LaterSeries(Registry& registry, const char* name, const char* help)
        : FRegistry(registry), FName(name), FHelp(help) {}

    // False when the value is the one the file holds already.
    bool set(std::optional<double> value) {
        if (value == FValue)
            return false;
        if (FFamily)
            FRegistry.Remove(*FFamily);
        FFamily = nullptr;
        FValue = value;
        if (!value)
            return true;
        if constexpr (std::is_same_v<Metric, Gauge>) {
            FFamily = &gauges(FRegistry, FName, FHelp);
            FFamily->Add({}).Set(*value);
        } else {
            FFamily = &counters(FRegistry, FName, FHelp);
            FFamily->Add({}).Increment(*value);
        }
        return true;
    }

private:
    Registry& FRegistry;
    const char* FName;
    const char* FHelp;
    Family<Metric>* FFamily = nullptr;
    std::optional<double> FValue;
};

// Replaces the file whole, so that the collector never reads a part of it.
// Readable by the node exporter's account whatever the umask. Flushed only
// to the kernel: it is written again within a second, and a power cut may
// take the last one. The temporary name starts with a dot, so a collector
// that takes "*.prom" passes it by. Empty on success, else why not.
QString ReplaceMetricsFile(const QString& path, const QByteArray& content) {
    FileReplacement file(path);
    if (file.isOpen() && ::fchmod(file.handle(), 0644) == 0 && file.write(content) &&
        file.commit(FileReplacement::Flush::ToKernel))
        return {};
    return file.error() != 0 ? file.errorString() : QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Where the thread that asks the system bus leaves its answer: the Health
// stops listening when it goes, so an answer that comes later (the bus may
// hold a question for 90 s) is dropped. The thread is never waited for.
struct Health::Answers {
    std::mutex lock;
    bool listening = true;
};

// Which metrics the board reports, in a registry of its own. A new series is
// one member here and a static call that sets it.
struct Health::Metrics {
    Registry registry;
    Gauge& buildInfo = gauges(registry, "numora_build_info", "The board program's version.")
                           .Add({{"version", NUMORA_VERSION_TEXT}});
    Gauge& up =
        gauges(registry, "numora_up", "1 while the board program runs, 0 once it has ended.")
            .Add({});
    Gauge& startTime = gauges(registry, "numora_start_time_seconds",
                              "When the board program started, in Unix time.")
                           .Add({});
    LaterSeries<Counter> restarts{
        registry, "numora_service_restarts_total",
        "Restarts of the board's service by systemd since it was last started by hand."};
    LaterSeries<Gauge> scale{registry, "numora_scale_factor",
                             "The factor by which the layout is shown on the screen."};
    LaterSeries<Gauge> updateCheckTime{
        registry, "numora_update_check_timestamp_seconds",
        "When the board last asked the update server for a newer version, in Unix time."};
    LaterSeries<Gauge> updateCheckSuccess{
        registry, "numora_update_check_success",
        "1 when the update server answered the last check, 0 when the check failed."};
    LaterSeries<Gauge> failedHandOvers{
        registry, "numora_update_failed_handovers",
        "Hand-overs to the updater of the offer that still stands, after which the program's "
        "version stayed as it was."};
    LaterSeries<Gauge> nextHandOver{registry, "numora_update_next_handover_timestamp_seconds",
                                    "When the board may hand that offer over again, in Unix time."};
    Gauge& lastRefresh =
        gauges(registry, "numora_refresh_last_success_timestamp_seconds",
               "When the board last read the orders, in Unix time; 0 when it has not in this run.")
            .Add({});
    // A statement is cut after 10 s, so the last bucket below "+Inf" is that.
    prometheus::Histogram& refreshDuration =
        prometheus::BuildHistogram()
            .Name("numora_refresh_duration_seconds")
            .Help("How long one reading of the orders took, failed ones included.")
            .Register(registry)
            .Add({}, prometheus::Histogram::BucketBoundaries{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                             0.5, 1, 2.5, 5, 10});
    Family<Counter>& failureFamily = counters(
        registry, "numora_failures_total", "Failures shown in the board's message box, by kind.");
    std::array<Counter*, kKinds> failures = [this] {
        std::array<Counter*, kKinds> byKind{};
        for (std::size_t k = 0; k < kKinds; ++k)
            byKind[k] = &failureFamily.Add({{"kind", kKindNames[k]}});
        return byKind;
    }();
    Counter& calls = counters(registry, "numora_calls_announced_total",
                              "Newly ready orders announced with the call sound.")
                         .Add({});
    Family<Gauge>& shownFamily = gauges(registry, "numora_orders_shown",
                                        "Order numbers on the board: ready, and in preparation.");
    Gauge& ready = shownFamily.Add({{"state", "ready"}});
    Gauge& preparing = shownFamily.Add({{"state", "preparing"}});
    Gauge& dialogs =
        gauges(registry, "numora_dialogs_open",
               "Modal windows open over the board: message boxes, settings screens, their dialogs.")
            .Add({});
    Gauge& screenOn = gauges(registry, "numora_screen_on",
                             "1 while the screen is on, 0 while the board has turned it off.")
                          .Add({});
    Gauge& settings =
        gauges(registry, "numora_settings_open", "1 while a settings screen holds the refresh.")
            .Add({});
};

Health::Health(const QString& file) : FFile(file), FMetrics(std::make_unique<Metrics>()) {
    FMetrics->buildInfo.Set(1);
    FMetrics->up.Set(1);
    FMetrics->startTime.Set(now());
    FMetrics->screenOn.Set(1);
    gHealth = this;
    FPendingWrite.setSingleShot(true);
    QObject::connect(&FPendingWrite, &QTimer::timeout, &FPendingWrite, [this] { write(); });
    EndRequest::observeModals([this](int open) { dialogsOpen(open); });
    write();
}

Health::~Health() {
    if (FAnswers) {
        const std::lock_guard guard(FAnswers->lock);
        FAnswers->listening = false;
    }
    EndRequest::observeModals({});
    gHealth = nullptr;
    FMetrics->up.Set(0);
    write();
}

QByteArray Health::text() const {
    const std::string text = prometheus::TextSerializer().Serialize(FMetrics->registry.Collect());
    return QByteArray::fromStdString(text);
}

void Health::write() {
    FPendingWrite.stop();
    FSinceWrite.start();
    if (FFile.isEmpty())
        return;
    if (!FRestartsAsked && EndRequest::mainLoopAttached())
        askServiceRestarts();
    const QString error = ReplaceMetricsFile(FFile, text());
    // Said once, not every second, and again when it changes.
    if (!error.isEmpty() && error != FLastError)
        qCWarning(lcHealth, "Cannot write the metrics file \"%s\": %s", qPrintable(FFile),
                  qPrintable(error));
    FLastError = error;
}

void Health::askServiceRestarts() {
    FRestartsAsked = true;
    FAnswers = std::make_shared<Answers>();
    std::thread([answers = FAnswers] {
        StopSignals::block(); // the main thread takes them
        const std::optional<quint32> restarts = ServiceRestarts();
        const std::lock_guard guard(answers->lock);
        if (answers->listening)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [restarts] { serviceRestarts(restarts); },
                Qt::QueuedConnection);
    }).detach();
}

void Health::dialogsOpen(int open) {
    FMetrics->dialogs.Set(open);
    write();
}

void Health::refreshRound() {
    if (!gHealth)
        return;
    // Timer1 may come a little early (a coarse timer): a round too soon after
    // the last write is written when the second is up, not dropped.
    const qint64 since = gHealth->FSinceWrite.elapsed();
    if (since >= kRoundWriteMs)
        gHealth->write();
    else if (!gHealth->FPendingWrite.isActive())
        gHealth->FPendingWrite.start(static_cast<int>(kRoundWriteMs - since));
}

void Health::refreshed(qint64 milliseconds, int ready, int preparing) {
    StartupTrace::mark("first refresh");
    if (!gHealth)
        return;
    Metrics& m = *gHealth->FMetrics;
    m.refreshDuration.Observe(seconds(milliseconds));
    m.lastRefresh.Set(now());
    m.ready.Set(ready);
    m.preparing.Set(preparing);
}

void Health::refreshFailed(qint64 milliseconds, FailureKind kind) {
    if (!gHealth)
        return;
    gHealth->FMetrics->refreshDuration.Observe(seconds(milliseconds));
    failed(kind);
}

void Health::failed(FailureKind kind) {
    if (!gHealth)
        return;
    gHealth->FMetrics->failures[static_cast<std::size_t>(kind)]->Increment();
    gHealth->write();
}

void Health::ordersShown(int ready, int preparing) {
    if (!gHealth)
        return;
    gHealth->FMetrics->ready.Set(ready);
    gHealth->FMetrics->preparing.Set(preparing);
}

void Health::callAnnounced() {
    if (gHealth)
        gHealth->FMetrics->calls.Increment();
}

void Health::settingsOpen(bool open) {
    if (!gHealth || gHealth->FMetrics->settings.Value() == (open ? 1 : 0))
        return;
    gHealth->FMetrics->settings.Set(open ? 1 : 0);
    gHealth->write();
}

void Health::screenOn(bool on) {
    if (!gHealth || gHealth->FMetrics->screenOn.Value() == (on ? 1 : 0))
        return;
    gHealth->FMetrics->screenOn.Set(on ? 1 : 0);
    gHealth->write();
}

void Health::scaleFactor(std::optional<double> factor) {
    if (gHealth && gHealth->FMetrics->scale.set(factor))
        gHealth->write();
}

void Health::updateChecked(bool answered) {
    if (!gHealth)
        return;
    gHealth->FMetrics->updateCheckTime.set(now());
    gHealth->FMetrics->updateCheckSuccess.set(answered ? 1 : 0);
    gHealth->write();
}

void Health::updateHandOversFailed(int handOvers, qint64 nextTry) {
    if (!gHealth)
        return;
    const bool changed = gHealth->FMetrics->failedHandOvers.set(handOvers) |
                         gHealth->FMetrics->nextHandOver.set(static_cast<double>(nextTry));
    if (changed)
        gHealth->write();
}

void Health::serviceRestarts(std::optional<quint32> restarts) {
    if (gHealth && gHealth->FMetrics->restarts.set(restarts))
        gHealth->write();
}

} // namespace numora
