#pragma once
// Brings the application back into contact with its daemon and the relay after the network or the
// daemon dropped away: every network-path update that reports the network usable rechecks at once,
// and a poll rechecks every interval while the owner considers itself offline. Two rechecks never
// overlap: an attempt while one runs is dropped, not queued. Confined to the main queue.

#include "app/System/NetworkPathObserver.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::app {

class ConnectionRecovery final : public std::enable_shared_from_this<ConnectionRecovery> {
public:
    struct Configuration {
        std::shared_ptr<NetworkPathObserving> observer;
        /// Between two polls; positive.
        std::chrono::nanoseconds interval = std::chrono::seconds(10);
        /// Main queue: true when the owner wants a recheck.
        std::function<bool()> isOffline;
        /// Main queue: the recheck itself.
        std::function<platform::Async<void>()> recheck;
        /// The poll's waits. Required.
        platform::Sleeper* sleeper = nullptr;
        /// The owner calls `offlineMayHaveChanged()` whenever what `isOffline` reads changes: the
        /// poll then sleeps only while offline and waits for that call otherwise, so an online
        /// application has no timer of its own.
        bool reportsOfflineChanges = false;
    };

    static std::shared_ptr<ConnectionRecovery> make(platform::Executor main, Configuration configuration);
    ~ConnectionRecovery();

    /// Stops any earlier run, then follows the observer and starts the poll; the first poll check
    /// comes one interval after the start.
    void start();
    /// Ends the observation and the poll; a recheck under way finishes.
    void stop();
    /// One path update (main queue).
    void pathChanged(bool reachable);
    /// What `isOffline` reads may have changed (main queue): a poll waiting while online looks
    /// again, and when offline sleeps one interval before its recheck.
    void offlineMayHaveChanged();
    /// Whether the poll waits for `offlineMayHaveChanged()` rather than sleeping.
    bool pollIsParked() const { return parked_.has_value(); }

    bool recheckInFlight() const { return recheckInFlight_; }
    bool networkReachable() const { return networkReachable_; }

private:
    ConnectionRecovery(platform::Executor main, Configuration configuration);
    platform::Async<void> guardedRecheck();

    platform::Executor main_;
    Configuration config_;
    platform::TaskHandle pollTask_;
    /// Set by `offlineMayHaveChanged()` while the poll waits for it.
    std::optional<platform::OneShotEvent> parked_;
    bool recheckInFlight_ = false;
    bool networkReachable_ = true;
    /// Moves on at every stop: a poll of an earlier run ends at its next wake-up.
    std::uint64_t generation_ = 0;
};

} // namespace zentrova::app
