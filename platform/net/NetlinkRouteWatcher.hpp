#pragma once
// Whether the network can be used, as the kernel's routing tables tell it: usable while a default
// route of the main table goes out through a link that is up and running and is not the loopback.
// The watcher follows rtnetlink's link and route changes on a thread of its own, asleep until the
// kernel speaks or a stop wakes it, and reports every reading (the first at once on start), repeated
// values included.

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace zentrova::platform {

class NetlinkRouteWatcher {
public:
    /// Called on the watcher's own thread for every reading; true: the network is usable.
    using Handler = std::function<void(bool usable)>;

    NetlinkRouteWatcher() = default;
    ~NetlinkRouteWatcher();
    NetlinkRouteWatcher(const NetlinkRouteWatcher&) = delete;
    NetlinkRouteWatcher& operator=(const NetlinkRouteWatcher&) = delete;

    /// Begins watching (again: the earlier watch ends first). Nothing is reported, and an error is
    /// logged, when the kernel's route messages cannot be subscribed to.
    void start(Handler onChange);
    /// Ends watching; no call of the handler follows once it returns. Not from the handler itself.
    void stop();

    /// Whether the dumps make the network usable: `links` holds RTM_NEWLINK messages, `routes`
    /// RTM_NEWROUTE messages, each as the kernel sends them (several to a buffer, ending in NLMSG_DONE
    /// or not). Malformed messages are skipped.
    static bool usable(std::string_view links, std::string_view routes);
    /// The state now, read from the kernel through a socket of its own; nothing when it cannot be read.
    static std::optional<bool> readUsable();

private:
    std::atomic<bool> stopping_{false};
    /// The eventfd `stop()` wakes the thread through; -1 while none.
    int wake_ = -1;
    std::thread thread_;
};

} // namespace zentrova::platform
