#pragma once
// Watches the device's network path for the sync engine: calls the engine back when the network comes
// back after an outage, so it resumes and reconnects at once instead of waiting for its own retry, and
// tells whether the path is expensive or constrained. A stopped monitor forgets what it saw, so the
// first reading after every start only records.

#include "platform/net/NetworkPathMonitor.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <memory>

namespace zentrova::kit {

class PeltoNetworkPathMonitor {
public:
    /// Awaited on a task of its own whenever the network comes back; never on the monitor's thread.
    using Callback = std::function<platform::Async<void>()>;
    /// Makes a fresh platform monitor for each start.
    using MonitorFactory = std::function<std::unique_ptr<platform::NetworkPathMonitor>()>;

    /// Nothing is watched until `start`. Readings come on the platform monitor's own thread, one after
    /// another; the callback runs on `callbacks`. Throws std::invalid_argument without a monitor factory
    /// or an executor.
    PeltoNetworkPathMonitor(Callback onChange, MonitorFactory makeMonitor, platform::Executor callbacks);
    /// Stops watching first.
    ~PeltoNetworkPathMonitor();
    PeltoNetworkPathMonitor(const PeltoNetworkPathMonitor&) = delete;
    PeltoNetworkPathMonitor& operator=(const PeltoNetworkPathMonitor&) = delete;

    /// Replaces the callback; the next return of the network calls the new one.
    void setHandler(Callback onChange);
    /// Whether the last reading was expensive or constrained; kept across `stop`.
    bool isExpensiveOrConstrained() const;
    /// Begins watching; does nothing while watching already. Any thread.
    void start();
    /// Stops watching and forgets the last reading's usability; no reading is taken once it returns.
    /// Any thread except the platform monitor's own.
    void stop();

    /// The production platform monitors (`platform::SystemNetworkPathMonitor`).
    static MonitorFactory systemMonitors();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zentrova::kit
