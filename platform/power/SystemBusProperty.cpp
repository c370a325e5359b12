/*
 * Fetches a single typed property from a system-bus service. The three public readers differ only
 * in the D-Bus type letter and in how they unpack the value; they go through `read`, which opens
 * the bus, lets `getProperty` make the call, checks the reply's type and closes the bus again. No
 * state is kept between calls. A failure along the way ends in an empty optional, so a caller
 * cannot tell a missing service from a wrong type.
 */
#include "platform/power/SystemBusProperty.hpp"

#include <systemd/sd-bus.h>

namespace zentrova::platform {

namespace {

// The reply of org.freedesktop.DBus.Properties.Get with a time limit (sd_bus_get_property has none).
sd_bus_message* getProperty(sd_bus* bus, const std::string& service, const std::string& path,
                            const std::string& interface, const std::string& name,
                            std::chrono::milliseconds timeout) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, service.c_str(), path.c_str(),
                                       "org.freedesktop.DBus.Properties", "Get") < 0)
        return nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus counts time-outs in microseconds: the default 500 ms becomes 500000.
    const auto micros =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    // The call goes out only when both arguments were appended; `r` carries the first failure past
    // the shared clean-up.
    int r = sd_bus_message_append(call, "ss", interface.c_str(), name.c_str());
    if (r >= 0)
        r = sd_bus_call(bus, call, micros, &error, &reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    // On success the caller owns the reply and must unref it.
    return r < 0 ? nullptr : reply;
}

template <typename T, typename Read>
std::optional<T> read(const std::string& service, const std::string& path, const std::string& interface,
                      const std::string& name, std::chrono::milliseconds timeout, const char* type,
                      Read readValue) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return std::nullopt;
    std::optional<T> value;
    if (sd_bus_message* reply = getProperty(bus, service, path, interface, name, timeout)) {
        // Get wraps its result in a variant. Entering it with the expected type fails when the
        // property has another one, so `readValue` never sees a foreign type.
        if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, type) > 0)
            value = readValue(reply);
        // The value has been copied out by now: a string read from the reply points into the
        // message and dies with it.
        sd_bus_message_unref(reply);
    }
    sd_bus_flush_close_unref(bus);
    return value;
}

} // namespace

std::optional<bool> SystemBusProperty::boolean(const std::string& service, const std::string& path,
                                               const std::string& interface, const std::string& name,
                                               std::chrono::milliseconds timeout) {
    return read<bool>(service, path, interface, name, timeout, "b",
                      [](sd_bus_message* reply) -> std::optional<bool> {
                          // sd-bus stores a D-Bus boolean as an int, so a C++ bool here would be
                          // overrun.
                          int flag = 0;
                          if (sd_bus_message_read(reply, "b", &flag) < 0)
                              return std::nullopt;
                          return flag != 0;
                      });
}

std::optional<std::string> SystemBusProperty::string(const std::string& service, const std::string& path,
                                                     const std::string& interface, const std::string& name,
                                                     std::chrono::milliseconds timeout) {
    return read<std::string>(service, path, interface, name, timeout, "s",
                             [](sd_bus_message* reply) -> std::optional<std::string> {
                                 const char* text = nullptr;
                                 if (sd_bus_message_read(reply, "s", &text) < 0 || text == nullptr)
                                     return std::nullopt;
                                 return std::string(text);
                             });
}

std::optional<std::uint32_t> SystemBusProperty::unsigned32(const std::string& service,
                                                           const std::string& path,
                                                           const std::string& interface,
                                                           const std::string& name,
                                                           std::chrono::milliseconds timeout) {
    // A property of another integer type, such as "i" or "t", yields nothing rather than a
    // converted number.
    return read<std::uint32_t>(service, path, interface, name, timeout, "u",
                               [](sd_bus_message* reply) -> std::optional<std::uint32_t> {
                                   std::uint32_t number = 0;
                                   if (sd_bus_message_read(reply, "u", &number) < 0)
                                       return std::nullopt;
                                   return number;
                               });
}

} // namespace zentrova::platform
