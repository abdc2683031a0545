#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>

#include <atomic>
#include <thread>

namespace numora::test {

// systemd's manager as a service's program sees it over the system bus, for
// a machine without systemd: a private dbus-daemon (real) on which a stand-in
// owns "org.freedesktop.systemd1" and answers what a board asks about its
// service: GetUnitByInvocationID for one run of one unit, and that unit's
// NRestarts. A program under test reaches it through
// DBUS_SYSTEM_BUS_ADDRESS=address() and INVOCATION_ID=invocationId().
class ServiceManagerBus {
public:
    ServiceManagerBus();
    ~ServiceManagerBus();
    ServiceManagerBus(const ServiceManagerBus&) = delete;
    ServiceManagerBus& operator=(const ServiceManagerBus&) = delete;

    // Starts the bus and the stand-in; an error text, empty on success.
    QString start();
    QString address() const;
    QString invocationId() const;

    void setRestarts(quint32 restarts) { FRestarts = restarts; }
    // A manager that stops answering: calls wait for their deadline.
    void setAnswering(bool answering) { FAnswering = answering; }

private:
    void serve(const QByteArray& address, std::atomic<int>& started);
    static int unitByInvocation(sd_bus_message* call, void* self, sd_bus_error* error);
    static int restartsProperty(sd_bus* bus, const char* path, const char* interface,
                                const char* property, sd_bus_message* reply, void* self,
                                sd_bus_error* error);

    QTemporaryDir FFolder;
    QProcess FDaemon;
    sd_id128_t FInvocation{};
    std::atomic<quint32> FRestarts{0};
    std::atomic<bool> FAnswering{true};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace numora::test
