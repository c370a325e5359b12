#pragma once
// Posting a notification to the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Each call opens its own bus connection, so any thread may post.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::platform {

struct DesktopNotification {
    std::string appName;
    std::string title;
    std::string body;
    /// Groups the notifications of one kind (the "x-zentrova-thread" hint).
    std::string thread;
    /// The "suppress-sound" hint.
    bool silent = true;
    /// The server's id of an earlier notification this one replaces; 0 for a new one.
    std::uint32_t replaces = 0;
};

class DesktopNotifications {
public:
    /// `busAddress` names a bus ("unix:path=…"); the user's session bus when absent.
    explicit DesktopNotifications(std::optional<std::string> busAddress = std::nullopt)
        : busAddress_(std::move(busAddress)) {}

    /// True while some program owns the notification server's name on the bus.
    bool isAvailable() const;
    /// The server's id of the posted notification; nothing when no server took it.
    std::optional<std::uint32_t> post(const DesktopNotification& notification) const;

private:
    std::optional<std::string> busAddress_;
};

} // namespace zentrova::platform
