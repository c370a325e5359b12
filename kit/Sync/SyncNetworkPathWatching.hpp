#pragma once
// The network path watcher as the sync engine uses it: started by `start()`, stopped by `stop()`, and
// one change handler that the engine installs at construction. Implementations call the handler on
// a thread of their own.

#include <functional>

namespace zentrova::kit {

class SyncNetworkPathWatching {
public:
    virtual ~SyncNetworkPathWatching() = default;
    /// Replaces the change handler (under the watcher's own lock).
    virtual void setHandler(std::function<void()> handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

protected:
    SyncNetworkPathWatching() = default;
    SyncNetworkPathWatching(const SyncNetworkPathWatching&) = default;
    SyncNetworkPathWatching& operator=(const SyncNetworkPathWatching&) = default;
};

} // namespace zentrova::kit
