/*
 * Plays the part of systemd on a private D-Bus daemon. start() launches the daemon, then a thread
 * running serve(), which connects, registers two objects, takes the systemd name and handles calls
 * until FStop is set. The test's thread steers the answers through atomics, while the bus
 * connection itself is used by the serving thread alone. The invocation ID is drawn once per
 * object, and a lookup succeeds only with exactly that ID.
 */
#include "support/ServiceManagerBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>

namespace numora::test {

namespace {

// D-Bus paths allow no dot, so systemd writes it as "_2e", its hexadecimal code: this is the path
// of numora.service.
const char* const kUnitPath = "/org/freedesktop/systemd1/unit/numora_2eservice";

} // namespace

ServiceManagerBus::ServiceManagerBus() {
    sd_id128_randomize(&FInvocation);
}

ServiceManagerBus::~ServiceManagerBus() {
    // The flag has to be set before the join, or serve() would never leave its loop. The thread
    // goes first so that it closes its connection while the daemon still runs.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.kill();
        FDaemon.waitForFinished(10000);
    }
}

QString ServiceManagerBus::address() const {
    return QStringLiteral("unix:path=") + FFolder.filePath(QStringLiteral("bus"));
}

QString ServiceManagerBus::invocationId() const {
    char text[SD_ID128_STRING_MAX];
    return QString::fromLatin1(sd_id128_to_string(FInvocation, text));
}

QString ServiceManagerBus::start() {
    if (!FFolder.isValid())
        return QStringLiteral("no folder for the bus");
    // Its complaints (it cannot raise its file limit in a container) go to
    // a file, read when it does not start.
    const QString log = FFolder.filePath(QStringLiteral("dbus-daemon.log"));
    FDaemon.setStandardErrorFile(log);
    FDaemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address"),
                   QStringLiteral("--address=") + address()});
    // It prints its address once it listens.
    if (!FDaemon.waitForStarted(10000) || !FDaemon.waitForReadyRead(10000)) {
        // The log is read only on this path, to add the daemon's own words to the error text.
        QFile messages(log);
        messages.open(QIODevice::ReadOnly);
        return QStringLiteral("dbus-daemon did not start: ") + FDaemon.errorString() + u' ' +
               QString::fromLocal8Bit(messages.readAll());
    }

    std::atomic<int> started{0};
    // The address is copied into the thread, but started is a local held by reference, so start()
    // must not return before serve() has written it.
    FThread = std::thread([this, bus = address().toUtf8(), &started] { serve(bus, started); });
    const QDeadlineTimer deadline(10000);
    // 0 means undecided, 1 ready and -1 failed; a failure ends the wait early.
    while (started == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    if (started > 0)
        return {};
    FStop = true;
    // Joining also covers the timeout: serve() may still be about to write to started, which
    // disappears when this function returns.
    FThread.join();
    return QStringLiteral("the service manager's stand-in could not take its name on the bus");
}

int ServiceManagerBus::unitByInvocation(sd_bus_message* call, void* self, sd_bus_error* error) {
    const void* bytes = nullptr;
    size_t size = 0;
    const int r = sd_bus_message_read_array(call, 'y', &bytes, &size);
    if (r < 0)
        return r;
    const sd_id128_t& known = static_cast<ServiceManagerBus*>(self)->FInvocation;
    // The caller chooses the array's length, so the size is compared first; memcmp() then reads no
    // more than the 16 bytes both sides have.
    if (size != sizeof known.bytes || std::memcmp(bytes, known.bytes, size) != 0)
        return sd_bus_error_set(error, "org.freedesktop.systemd1.NoSuchUnit",
                                "No unit with the given invocation ID is known.");
    return sd_bus_reply_method_return(call, "o", kUnitPath);
}

int ServiceManagerBus::restartsProperty(sd_bus*, const char*, const char*, const char*,
                                        sd_bus_message* reply, void* self, sd_bus_error*) {
    // The atomic is loaded into a plain uint32_t first because the append call takes variable
    // arguments and "u" expects exactly that type.
    const uint32_t restarts = static_cast<ServiceManagerBus*>(self)->FRestarts;
    return sd_bus_message_append(reply, "u", restarts);
}

// sd-bus objects belong to the thread that made them: everything of the
// stand-in lives on this one.
void ServiceManagerBus::serve(const QByteArray& address, std::atomic<int>& started) {
    // sd-bus keeps a pointer to a vtable instead of copying it, so both tables are static and
    // outlive the connection.
    static const sd_bus_vtable manager[] = {SD_BUS_VTABLE_START(0),
                                            SD_BUS_METHOD("GetUnitByInvocationID", "ay", "o",
                                                          &ServiceManagerBus::unitByInvocation,
                                                          SD_BUS_VTABLE_UNPRIVILEGED),
                                            SD_BUS_VTABLE_END};
    static const sd_bus_vtable service[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("NRestarts", "u", &ServiceManagerBus::restartsProperty, 0, 0),
        SD_BUS_VTABLE_END};

    sd_bus* bus = nullptr;
    // The chain stops at the first step that fails. Bus-client mode is needed for the connection
    // to register with the daemon. The name is requested last, so a client that finds it also
    // finds both objects in place.
    const bool ready =
        sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.constData()) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1",
                                 "org.freedesktop.systemd1.Manager", manager, this) >= 0 &&
        sd_bus_add_object_vtable(bus, nullptr, kUnitPath, "org.freedesktop.systemd1.Service",
                                 service, this) >= 0 &&
        sd_bus_request_name(bus, "org.freedesktop.systemd1", 0) >= 0;
    started = ready ? 1 : -1;
    while (ready && !FStop) {
        // Unread calls stay queued on the connection and are handled once answering is switched on
        // again. The sleep keeps this branch from spinning.
        if (!FAnswering) {
            QThread::msleep(20);
            continue;
        }
        // One call handles at most one piece of work; a positive result means there may be more,
        // so it tries again before waiting.
        if (sd_bus_process(bus, nullptr) > 0)
            continue;
        // The limit is in microseconds: after at most 50 ms the loop looks at FStop and FAnswering
        // again.
        sd_bus_wait(bus, 50000);
    }
    sd_bus_flush_close_unref(bus);
}

} // namespace numora::test
