#pragma once
// Notifications of the desktop's notification service (org.freedesktop.Notifications on the session
// bus, DBUS_SESSION_BUS_ADDRESS). A notification posted under an identifier that was used before
// replaces the earlier one. Thread-safe; a failed post is dropped (the service may be absent).

#include "platform/desktop/DesktopNotifications.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zentrova::platform {

class DesktopNotifier {
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    explicit DesktopNotifier(std::string applicationName);
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    /// Shows the notification now; true when the service took it.
    bool post(const std::string& identifier, const std::string& title, const std::string& body);

private:
    std::string applicationName_;
    DesktopNotifications server_;
    std::mutex mutex_;
    /// The service's id of each identifier's last notification.
    std::map<std::string, std::uint32_t> shown_;
};

} // namespace zentrova::platform
