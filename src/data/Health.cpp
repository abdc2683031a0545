#include "data/Health.h"

#include "Version.h"
#include "platform/files/FileReplacement.h"
#include "platform/modal/EndRequest.h"
#include "platform/service/Log.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

using Type = PrometheusText::Type;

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

// A statement is cut after 10 s, so the last bucket below "+Inf" is that.
Health::Health(const QString& file)
    : FFile(file), FStartTime(now()),
      FRefreshDuration({0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10}) {
    gHealth = this;
    FPendingWrite.setSingleShot(true);
    QObject::connect(&FPendingWrite, &QTimer::timeout, &FPendingWrite, [this] { write(); });
    EndRequest::observeModals([this](int open) { dialogsOpen(open); });
    write();
}

Health::~Health() {
    EndRequest::observeModals({});
    gHealth = nullptr;
    FUp = false;
    write();
}

QByteArray Health::text() const {
    PrometheusText t;
    t.family("numora_build_info", "The board program's version.", Type::Gauge);
    t.sample("numora_build_info", 1, {{"version", QStringLiteral(NUMORA_VERSION_TEXT)}});
    t.family("numora_up", "1 while the board program runs, 0 once it has ended.", Type::Gauge);
    t.sample("numora_up", FUp ? 1 : 0);
    t.family("numora_start_time_seconds", "When the board program started, in Unix time.",
             Type::Gauge);
    t.sample("numora_start_time_seconds", FStartTime);
    if (FRestarts) {
        t.family("numora_service_restarts_total",
                 "Restarts of the board's service by systemd since it was last started by hand.",
                 Type::Counter);
        t.sample("numora_service_restarts_total", *FRestarts);
    }
    if (FScale) {
        t.family("numora_scale_factor", "The factor by which the layout is shown on the screen.",
                 Type::Gauge);
        t.sample("numora_scale_factor", *FScale);
    }
    if (FUpdateCheckTime) {
        t.family("numora_update_check_timestamp_seconds",
                 "When the board last asked the update server for a newer version, in Unix time.",
                 Type::Gauge);
        t.sample("numora_update_check_timestamp_seconds", *FUpdateCheckTime);
        t.family("numora_update_check_success",
                 "1 when the update server answered the last check, 0 when the check failed.",
                 Type::Gauge);
        t.sample("numora_update_check_success", FUpdateAnswered ? 1 : 0);
    }
    t.family("numora_refresh_last_success_timestamp_seconds",
             "When the board last read the orders, in Unix time; 0 when it has not in this run.",
             Type::Gauge);
    t.sample("numora_refresh_last_success_timestamp_seconds", FLastRefresh);
    t.family("numora_refresh_duration_seconds",
             "How long one reading of the orders took, failed ones included.", Type::Histogram);
    FRefreshDuration.writeTo(t, "numora_refresh_duration_seconds");
    t.family("numora_failures_total", "Failures shown in the board's message box, by kind.",
             Type::Counter);
    for (int k = 0; k < kKinds; ++k)
        t.sample("numora_failures_total", FFailures[static_cast<std::size_t>(k)],
                 {{"kind", QString::fromLatin1(kKindNames[k])}});
    t.family("numora_calls_announced_total", "Newly ready orders announced with the call sound.",
             Type::Counter);
    t.sample("numora_calls_announced_total", FCalls);
    t.family("numora_orders_shown", "Order numbers on the board: ready, and in preparation.",
             Type::Gauge);
    t.sample("numora_orders_shown", FReady, {{"state", QStringLiteral("ready")}});
    t.sample("numora_orders_shown", FPreparing, {{"state", QStringLiteral("preparing")}});
    t.family("numora_dialogs_open",
             "Modal windows open over the board: message boxes, settings screens, their dialogs.",
             Type::Gauge);
    t.sample("numora_dialogs_open", FDialogs);
    // numora_settings_open stays the last series: readers take it as the file's end.
    t.family("numora_screen_on", "1 while the screen is on, 0 while the board has turned it off.",
             Type::Gauge);
    t.sample("numora_screen_on", FScreenOn ? 1 : 0);
    t.family("numora_settings_open", "1 while a settings screen holds the refresh.", Type::Gauge);
    t.sample("numora_settings_open", FSettings ? 1 : 0);
    return t.text();
}

void Health::write() {
    FPendingWrite.stop();
    FSinceWrite.start();
    if (FFile.isEmpty())
        return;
    const QString error = ReplaceMetricsFile(FFile, text());
    // Said once, not every second, and again when it changes.
    if (!error.isEmpty() && error != FLastError)
        qCWarning(lcHealth, "Cannot write the metrics file \"%s\": %s", qPrintable(FFile),
                  qPrintable(error));
    FLastError = error;
}

void Health::dialogsOpen(int open) {
    FDialogs = open;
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
    if (!gHealth)
        return;
    gHealth->FRefreshDuration.observe(seconds(milliseconds));
    gHealth->FLastRefresh = now();
    gHealth->FReady = ready;
    gHealth->FPreparing = preparing;
}

void Health::refreshFailed(qint64 milliseconds, FailureKind kind) {
    if (!gHealth)
        return;
    gHealth->FRefreshDuration.observe(seconds(milliseconds));
    failed(kind);
}

void Health::failed(FailureKind kind) {
    if (!gHealth)
        return;
    ++gHealth->FFailures[static_cast<std::size_t>(kind)];
    gHealth->write();
}

void Health::ordersShown(int ready, int preparing) {
    if (!gHealth)
        return;
    gHealth->FReady = ready;
    gHealth->FPreparing = preparing;
}

void Health::callAnnounced() {
    if (gHealth)
        ++gHealth->FCalls;
}

void Health::settingsOpen(bool open) {
    if (!gHealth || gHealth->FSettings == open)
        return;
    gHealth->FSettings = open;
    gHealth->write();
}

void Health::screenOn(bool on) {
    if (!gHealth || gHealth->FScreenOn == on)
        return;
    gHealth->FScreenOn = on;
    gHealth->write();
}

void Health::scaleFactor(std::optional<double> factor) {
    if (!gHealth || gHealth->FScale == factor)
        return;
    gHealth->FScale = factor;
    gHealth->write();
}

void Health::updateChecked(bool answered) {
    if (!gHealth)
        return;
    gHealth->FUpdateCheckTime = now();
    gHealth->FUpdateAnswered = answered;
    gHealth->write();
}

void Health::serviceRestarts(std::optional<quint32> restarts) {
    if (!gHealth || gHealth->FRestarts == restarts)
        return;
    gHealth->FRestarts = restarts;
    gHealth->write();
}

} // namespace numora
