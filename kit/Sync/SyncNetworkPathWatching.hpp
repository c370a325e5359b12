#pragma once
// The network path watcher as the sync engine uses it: started by `start()`, stopped by `stop()`, and
// one handler, awaited on a task of its own whenever the network comes back. A host gives the engine
// `system` (`PeltoNetworkPathMonitor` over the system's monitor); tests give one they trigger.

#include "platform/runtime/Async.hpp"

#include <functional>
#include <memory>

namespace zentrova::kit {

class SyncNetworkPathWatching {
public:
    virtual ~SyncNetworkPathWatching() = default;
    /// Replaces the change handler (under the watcher's own lock).
    virtual void setHandler(std::function<platform::Async<void>()> handler) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    /// The system's path monitor; the handler runs on a task of its own on `callbacks`.
    static std::shared_ptr<SyncNetworkPathWatching> system(platform::Executor callbacks);

protected:
    SyncNetworkPathWatching() = default;
    SyncNetworkPathWatching(const SyncNetworkPathWatching&) = default;
    SyncNetworkPathWatching& operator=(const SyncNetworkPathWatching&) = default;
};

} // namespace zentrova::kit
