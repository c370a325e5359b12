#pragma once
// Reads one property of a service on the system D-Bus (DBUS_SYSTEM_BUS_ADDRESS when set), over a
// connection of its own that lives only for the read: a boolean, a string or an unsigned 32-bit
// number. Nothing when the bus, the service or the property is not there or has another type. Any
// thread; blocks at most the given time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::platform {

struct SystemBusProperty {
    SystemBusProperty() = delete;
    static constexpr std::chrono::milliseconds defaultTimeout{500};

    static std::optional<bool> boolean(const std::string& service, const std::string& path,
                                       const std::string& interface, const std::string& name,
                                       std::chrono::milliseconds timeout = defaultTimeout);
    static std::optional<std::string> string(const std::string& service, const std::string& path,
                                             const std::string& interface, const std::string& name,
                                             std::chrono::milliseconds timeout = defaultTimeout);
    /// A property of D-Bus type "u".
    static std::optional<std::uint32_t> unsigned32(const std::string& service, const std::string& path,
                                                   const std::string& interface, const std::string& name,
                                                   std::chrono::milliseconds timeout = defaultTimeout);
};

} // namespace zentrova::platform
