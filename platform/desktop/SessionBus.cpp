/*
 * Opens a bus connection in the constructor, lets callers use it, and closes it in the destructor.
 * A failed connection leaves the handle null, which hasOwner treats as no owner.
 */
#include "platform/desktop/SessionBus.hpp"

#include <systemd/sd-bus.h>

namespace zentrova::platform::desktop {

SessionBus::SessionBus(const std::optional<std::string>& address) {
    if (!address) {
        if (sd_bus_open_user(&bus_) < 0)
            bus_ = nullptr;
        return;
    }
    // Kept local until started, so bus_ never holds a half-configured connection.
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return;
    // Address and client mode must be set before the start; client mode makes sd-bus register with
    // the bus daemon.
    if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return;
    }
    bus_ = bus;
}

SessionBus::~SessionBus() {
    if (bus_ != nullptr)
        sd_bus_flush_close_unref(bus_);
}

bool SessionBus::hasOwner(const char* name) const {
    if (bus_ == nullptr)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // An int, because sd-bus stores a D-Bus boolean through an int pointer.
    int owned = 0;
    const int rc = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name);
    if (rc >= 0 && sd_bus_message_read(reply, "b", &owned) < 0)
        owned = 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return rc >= 0 && owned != 0;
}

} // namespace zentrova::platform::desktop
