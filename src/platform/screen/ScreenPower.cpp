/*
 * Switches the screen's power with DPMS requests over one X connection. The factory gives the
 * connection to a DpmsPower and returns that object only once the server has confirmed that it can
 * do DPMS. Each change is then checked with the server before the next step, so a refused request
 * shows in the result.
 */
#include "platform/screen/ScreenPower.h"

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace numora {

namespace {

template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// Owns the connection and closes it when destroyed, which is why it cannot be copied.
class DpmsPower final : public ScreenPower {
public:
    explicit DpmsPower(xcb_connection_t* connection) : FConnection(connection) {}
    ~DpmsPower() override { xcb_disconnect(FConnection); }
    DpmsPower(const DpmsPower&) = delete;
    DpmsPower& operator=(const DpmsPower&) = delete;

    bool setOn(bool on) override {
        if (on) {
            // Forced on, DPMS stays enabled with no time-outs: the X server's
            // own state then says what the screen does ("Monitor is On"), and
            // input lights the screen again after a later off. With DPMS
            // disabled the screen is on already, and forcing is refused.
            const Reply<xcb_dpms_info_reply_t> state(info());
            if (state && !state->state)
                return true;
            return succeeded(xcb_dpms_force_level_checked(FConnection, XCB_DPMS_DPMS_MODE_ON));
        }
        // The order matters: a level can be forced only while DPMS is enabled. The first refused
        // request ends the chain.
        return succeeded(xcb_dpms_set_timeouts_checked(FConnection, 0, 0, 0)) &&
               succeeded(xcb_dpms_enable_checked(FConnection)) &&
               succeeded(xcb_dpms_force_level_checked(FConnection, XCB_DPMS_DPMS_MODE_OFF));
    }

    std::optional<bool> isOn() override {
        const Reply<xcb_dpms_info_reply_t> state(info());
        if (!state)
            return std::nullopt;
        // With DPMS disabled the screen counts as on whatever the level says; standby and suspend
        // count as off.
        return !state->state || state->power_level == XCB_DPMS_DPMS_MODE_ON;
    }

private:
    xcb_dpms_info_reply_t* info() {
        return xcb_dpms_info_reply(FConnection, xcb_dpms_info(FConnection), nullptr);
    }

    bool succeeded(xcb_void_cookie_t cookie) {
        // Waits for the server's verdict. Null means success but also comes back from a broken
        // connection, hence the second test below.
        xcb_generic_error_t* error = xcb_request_check(FConnection, cookie);
        std::free(error);
        return !error && !xcb_connection_has_error(FConnection);
    }

    xcb_connection_t* FConnection;
};

} // namespace

std::unique_ptr<ScreenPower> DpmsScreenPower(QString& problem) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // No DpmsPower owns the connection yet, so it is closed by hand; after make_unique the
        // object does that on every return.
        xcb_disconnect(connection);
        problem = QStringLiteral("the X server cannot be reached");
        return nullptr;
    }
    auto power = std::make_unique<DpmsPower>(connection);
    // This data belongs to the connection and must not be freed. It is looked at first because xcb
    // shuts down a connection that sends a request of an absent extension.
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection, &xcb_dpms_id);
    const Reply<xcb_dpms_capable_reply_t> capable(
        dpms && dpms->present
            ? xcb_dpms_capable_reply(connection, xcb_dpms_capable(connection), nullptr)
            : nullptr);
    if (!capable || !capable->capable) {
        problem = QStringLiteral("the X server has no power control of its screen (DPMS)");
        return nullptr;
    }
    return power;
}

} // namespace numora
