#pragma once
// What the sync engine knows of its realtime connection and of the app around it: the state shown
// for the connection (a short drop never shows) and the wake-up that shows a longer one, when the
// connection last came up and was last seen down, and whether the app is in front and since when it
// was not. It lives on the engine's strand and changes only its own state; a display change the
// wake-up finds reaches the engine through SyncConnectionPort.

#include "kit/Sync/ConnectionDisplayGrace.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace zentrova::kit {

/// What the connection state asks of the engine around it. Every call is made on the engine's strand.
class SyncConnectionPort {
public:
    virtual ~SyncConnectionPort() = default;

    /// The engine's lifetime: a wake-up that comes after the engine was let go does nothing.
    virtual std::weak_ptr<void> owner() = 0;
    /// The connection's display grace ran out: the engine shows what `SyncConnection` says now.
    virtual void connectionFlipDue() = 0;
};

class SyncConnection {
public:
    using Date = std::chrono::system_clock::time_point;

    /// Everything must outlive the connection state.
    struct Dependencies {
        SyncConnectionPort& port;
        const platform::Actor& strand;
        platform::Clock& clock;
        platform::Sleeper& sleeper;
    };

    explicit SyncConnection(Dependencies dependencies);
    SyncConnection(const SyncConnection&) = delete;
    SyncConnection& operator=(const SyncConnection&) = delete;

    /// Feeds one raw state of the channel (as the snapshot names it) and returns what to show now.
    const SyncConnectionState& ingest(const SyncConnectionState& raw, Date now);
    /// What to show at `now`, the grace of a drop taken into account.
    const SyncConnectionState& evaluate(Date now);
    /// Arms the wake-up at the end of a drop's grace (replacing any earlier one); none without a drop.
    void scheduleFlip();

    std::optional<Date> connectedAt() const;
    std::optional<Date> lastNotConnectedAt() const;
    void markConnected(Date at);
    /// The channel is down: it was last seen down at `at` and is no longer connected.
    void markNotConnected(Date at);

    bool appActive() const;
    /// The app left the front; the earliest moment of an unbroken stay in the background counts.
    void enterBackground(Date at);
    /// The app came to the front: the seconds it spent in the background (0 when it never left).
    double becomeActive(Date at);

private:
    friend class SyncCoordinatorTestPeer;

    void assertOnStrand() const;

    SyncConnectionPort& port;
    const platform::Actor& actor;
    platform::Clock& clock;
    platform::Sleeper& sleeper;

    ConnectionDisplayGrace connectionDisplay;
    std::optional<platform::TaskHandle> connectionFlipTask;
    std::optional<Date> connectedAtTime;
    std::optional<Date> lastNotConnectedAtTime;
    bool isAppActive = true;
    std::optional<Date> backgroundedAt;
};

} // namespace zentrova::kit
