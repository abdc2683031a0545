#include "platform/service/ServiceRestarts.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>

#include <memory>

namespace numora {

namespace {

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// Frees the error's texts on every path.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
};

const char* const kSystemd = "org.freedesktop.systemd1";

} // namespace

std::optional<quint32> ServiceRestarts(int timeoutMs) {
    // The unit is found by its run's id, which the service manager gives
    // every process it starts for the unit; the board's own control group
    // would name a login session's scope if the unit ever had PAMName=.
    // sd_id128_get_invocation() would keep the first answer for the thread.
    sd_id128_t invocation;
    if (sd_id128_from_string(qgetenv("INVOCATION_ID").constData(), &invocation) < 0)
        return std::nullopt;

    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0)
        return std::nullopt;
    const Bus bus(opened);
    const auto timeout = static_cast<uint64_t>(timeoutMs) * 1000;
    if (sd_bus_set_method_call_timeout(bus.get(), timeout) < 0)
        return std::nullopt;

    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &call, kSystemd, "/org/freedesktop/systemd1",
                                       "org.freedesktop.systemd1.Manager",
                                       "GetUnitByInvocationID") < 0)
        return std::nullopt;
    const Message request(call);
    if (sd_bus_message_append_array(request.get(), 'y', invocation.bytes, sizeof invocation.bytes) <
        0)
        return std::nullopt;
    BusError error;
    sd_bus_message* answer = nullptr;
    if (sd_bus_call(bus.get(), request.get(), timeout, &error.error, &answer) < 0)
        return std::nullopt;
    const Message reply(answer);
    const char* unit = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &unit) < 0)
        return std::nullopt;

    uint32_t restarts = 0;
    if (sd_bus_get_property_trivial(bus.get(), kSystemd, unit, "org.freedesktop.systemd1.Service",
                                    "NRestarts", &error.error, 'u', &restarts) < 0)
        return std::nullopt;
    return restarts;
}

} // namespace numora
