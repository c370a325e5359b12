#include "platform/DesktopNotifier.hpp"

#include <systemd/sd-bus.h>

namespace zentrova::platform {

DesktopNotifier::DesktopNotifier(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

DesktopNotifier::~DesktopNotifier() {
    if (bus_ != nullptr)
        sd_bus_flush_close_unref(bus_);
}

bool DesktopNotifier::post(const std::string& identifier, const std::string& title, const std::string& body) {
    std::lock_guard guard(mutex_);
    if (bus_ == nullptr && sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return false;
    }
    const auto found = shown_.find(identifier);
    const std::uint32_t replaces = found == shown_.end() ? 0 : found->second;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, service, path, service, "Notify", &error, &reply, "susssasa{sv}i",
                               applicationName_.c_str(), replaces, "", title.c_str(), body.c_str(), 0, 0, -1);
    sd_bus_error_free(&error);
    std::uint32_t id = 0;
    if (r >= 0)
        r = sd_bus_message_read(reply, "u", &id);
    sd_bus_message_unref(reply);
    if (r < 0) {
        // A lost connection is opened again at the next post.
        if (!sd_bus_is_open(bus_)) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
        return false;
    }
    shown_[identifier] = id;
    return true;
}

} // namespace zentrova::platform
