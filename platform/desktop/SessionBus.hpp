#pragma once
// One connection to a D-Bus bus for a single exchange, closed when it goes out of scope. Internal to
// platform/desktop: the sd-bus header stays in the .cpp files.

#include <optional>
#include <string>

struct sd_bus;

namespace zentrova::platform::desktop {

class SessionBus {
public:
    /// Connects to `address`, else to the user's session bus; `bus()` is null when that fails.
    explicit SessionBus(const std::optional<std::string>& address);
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();
    sd_bus* bus() const { return bus_; }
    /// True when some program owns `name`.
    bool hasOwner(const char* name) const;

private:
    sd_bus* bus_ = nullptr;
};

} // namespace zentrova::platform::desktop
