#pragma once
// The network path as the system sees it, and the interface of a monitor that reports it. The
// production monitor is `SystemNetworkPathMonitor`; tests of its users hand in scripted ones.

#include <functional>

namespace zentrova::platform {

/// One reading of the network path.
struct NetworkPath {
    /// A default route goes out through a link that is up and is not the loopback.
    bool usable = false;
    /// The connection is metered (a phone's data, a hotspot).
    bool expensive = false;
    /// The user asked to save data on it. Linux has no such setting of its own, so the system monitor
    /// always reports false; the field stays so that callers read both as one rule.
    bool constrained = false;

    friend bool operator==(const NetworkPath&, const NetworkPath&) = default;
};

class NetworkPathMonitor {
public:
    /// Called for every reading on the monitor's own thread, one reading after another.
    using Handler = std::function<void(const NetworkPath&)>;
    virtual ~NetworkPathMonitor() = default;
    /// Begins monitoring; the first reading follows at once. Once per monitor.
    virtual void start(Handler onUpdate) = 0;
    /// Ends monitoring; no call of the handler follows once it returns. Idempotent; not from the
    /// handler itself.
    virtual void cancel() = 0;
};

} // namespace zentrova::platform
