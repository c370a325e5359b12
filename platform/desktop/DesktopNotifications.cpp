/*
 * Posts a notification as one blocking D-Bus call and asks the bus whether a notification server
 * is present. Both methods open their own SessionBus, which closes on return, so calls share only
 * the stored address. In post, buildNotify fills the message, and the server's reply carries the
 * id; a failure at any step yields no id.
 */
#include "platform/desktop/DesktopNotifications.hpp"

#include "platform/desktop/SessionBus.hpp"

#include <systemd/sd-bus.h>

namespace zentrova::platform {

namespace {

constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";

/// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
int buildNotify(sd_bus_message* m, const DesktopNotification& n) {
    // The appends must follow the argument order of the signature susssasa{sv}i, since D-Bus
    // messages are written front to back.
    int rc =
        sd_bus_message_append(m, "susss", n.appName.c_str(), n.replaces, "", n.title.c_str(), n.body.c_str());
    if (rc < 0)
        return rc;
    // The count 0 makes an empty action list, so no strings follow it.
    if ((rc = sd_bus_message_append(m, "as", 0)) < 0)
        return rc;
    // The hint dictionary is opened by hand because the thread hint is left out when empty.
    if ((rc = sd_bus_message_open_container(m, 'a', "{sv}")) < 0)
        return rc;
    if (!n.thread.empty())
        if ((rc = sd_bus_message_append(m, "{sv}", "x-zentrova-thread", "s", n.thread.c_str())) < 0)
            return rc;
    if ((rc = sd_bus_message_append(m, "{sv}", "suppress-sound", "b", n.silent ? 1 : 0)) < 0)
        return rc;
    if ((rc = sd_bus_message_close_container(m)) < 0)
        return rc;
    // An expiry of -1 leaves the duration to the server.
    return sd_bus_message_append(m, "i", -1);
}

} // namespace

bool DesktopNotifications::isAvailable() const {
    const desktop::SessionBus bus(busAddress_);
    return bus.hasOwner(serverName);
}

std::optional<std::uint32_t> DesktopNotifications::post(const DesktopNotification& notification) const {
    const desktop::SessionBus bus(busAddress_);
    if (bus.bus() == nullptr)
        return std::nullopt;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::optional<std::uint32_t> id;
    // The chain stops at the first failure; the time limit is in microseconds, so 5'000'000 is 5
    // seconds.
    if (sd_bus_message_new_method_call(bus.bus(), &call, serverName, serverPath, serverName, "Notify") >= 0 &&
        buildNotify(call, notification) >= 0 &&
        sd_bus_call(bus.bus(), call, 5'000'000, &error, &reply) >= 0) {
        std::uint32_t value = 0;
        if (sd_bus_message_read(reply, "u", &value) >= 0)
            id = value;
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    return id;
}

} // namespace zentrova::platform
