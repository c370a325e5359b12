#pragma once
// Whether the network can be used, as the kernel's routing tables tell it: usable while a default
// route goes out through a link that is up and is not the loopback. The production observer is the
// platform's rtnetlink watcher (platform/net): it follows link and route changes on a thread of its
// own, asleep until the kernel speaks or a stop wakes it, and reports every update (the first at once
// on start), repeated values included.

#include "platform/net/NetlinkRouteWatcher.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace zentrova::app {

class NetworkPathObserving {
public:
    /// Called on the observer's own thread for every update; true: the network is usable.
    using Handler = std::function<void(bool usable)>;
    virtual ~NetworkPathObserving() = default;
    /// Begins observing (again: the earlier observation ends first).
    virtual void start(Handler onChange) = 0;
    /// Ends observing; no callback follows once it returns.
    virtual void stop() = 0;
};

class NWPathObserver final : public NetworkPathObserving {
public:
    NWPathObserver() = default;
    ~NWPathObserver() override;
    NWPathObserver(const NWPathObserver&) = delete;
    NWPathObserver& operator=(const NWPathObserver&) = delete;

    void start(Handler onChange) override;
    void stop() override;

    /// Whether the dumps make the network usable (`platform::NetlinkRouteWatcher::usable`).
    static bool usable(std::string_view links, std::string_view routes);

private:
    platform::NetlinkRouteWatcher watcher_;
};

} // namespace zentrova::app
