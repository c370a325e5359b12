#pragma once
// The sync engine's live side of the realtime channel: the loop that hands each event to the engine in
// arrival order, the loop that follows the channel's state and runs the reconnect work once per return,
// the poll of the sessions the user looks at (skipped while the socket proves it delivers), the
// self-healing reconnect when the poll finds what the socket missed, and the recovery after a send.
// It lives on the engine's strand and changes only its own state: when each session last had a live
// message, which sessions the user opened lately and which one is in focus, and the self-heal's
// spacing. What an event or a reconnect changes is the engine's, through SyncLiveEventsPort.

#include "kit/Realtime/RealtimeModels.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class SyncConnection;
class SyncRealtimeTransport;

/// What the live events ask of the engine around them. Every call is made on the engine's strand.
class SyncLiveEventsPort {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~SyncLiveEventsPort() = default;

    /// The engine's realtime channel as it is now (a test may replace it).
    virtual SyncRealtimeTransport& realtime() = 0;
    /// Applies one realtime event; returns once its effects are in place. Throws what applying throws.
    virtual platform::Async<void> handle(RealtimeEvent event) = 0;
    /// The connection state the snapshot shows, and its replacement (published by `publish`).
    virtual const SyncConnectionState& shownConnection() = 0;
    virtual void showConnection(const SyncConnectionState& state) = 0;
    virtual void publish() = 0;
    /// The work each return of the channel runs once. Throws a cancellation only.
    virtual platform::Async<void> reconnected() = 0;
    /// The channel went down: pushes may be missed until it is back.
    virtual void channelDown() = 0;
    /// The sessions whose timeline is open, in the engine's order.
    virtual std::vector<std::string> openSessionIDs() = 0;
    virtual bool isOpen(const std::string& sessionId) = 0;
    /// The session's last relay sequence the phone holds (0 for none).
    virtual std::int64_t lastSequence(const std::string& sessionId) = 0;
    /// Catches the session up and returns when that catch-up ended; never throws for a failed pass.
    virtual platform::Async<void> catchUp(std::string sessionId) = 0;
    /// When the relay last confirmed a post of the session.
    virtual std::optional<Date> lastPostDeliveredAt(const std::string& sessionId) = 0;
};

class SyncLiveEvents {
public:
    using Date = std::chrono::system_clock::time_point;

    /// Everything must outlive the live events.
    struct Dependencies {
        SyncLiveEventsPort& port;
        const platform::Actor& strand;
        SyncConnection& connection;
        platform::Clock& clock;
        platform::Sleeper& sleeper;
    };

    struct Limits {
        /// Spacing of the poll of open sessions.
        std::chrono::nanoseconds pollInterval;
        /// Spacing of self-healing reconnects.
        std::chrono::nanoseconds selfHealSpacing;
    };

    SyncLiveEvents(Dependencies dependencies, Limits limits);
    SyncLiveEvents(const SyncLiveEvents&) = delete;
    SyncLiveEvents& operator=(const SyncLiveEvents&) = delete;

    /// Hands every event to the engine one at a time until the stream ends or the task is cancelled;
    /// an event that fails to apply with anything but a cancellation does not end it.
    platform::Async<void> runEvents();
    /// Follows the channel's state into the shown state and the up and down times, and runs the
    /// reconnect work on the first `connected` after the start or after any other state.
    platform::Async<void> runConnectionStates();
    /// Polls the open sessions every `pollInterval` (the test peer's override when set) until cancelled.
    platform::Async<void> runPoll();
    /// Catches up the focused session and those opened in the last two minutes, unless the socket
    /// proves it delivers them; a catch-up that finds new messages asks for a self-healing reconnect.
    platform::Async<void> pollOpenSessions(Date now);
    /// A recent live message on the current connection proves the socket delivers.
    bool socketProvesDelivery(const std::string& sessionId, Date now) const;
    /// A self-healing reconnect while connected, at most one per `selfHealSpacing`.
    platform::Async<void> socketMissedMessages();
    /// Reconnects a channel that is down and catches up the open sessions but `except`.
    platform::Async<void> connectivityRecovered(std::string except);

    /// A live message of the session was applied at `at`.
    void messageArrived(const std::string& sessionId, Date at);
    /// The user opened or read the session's timeline at `at`.
    void accessed(const std::string& sessionId, Date at);
    void focus(std::optional<std::string> sessionId);
    const std::optional<std::string>& focusedSession() const;
    /// Forgets everything of the session (its focus included).
    void forgetSession(const std::string& sessionId);
    /// The engine stops: no session stays in focus.
    void stop();

private:
    friend class SyncCoordinatorTestPeer;

    void assertOnStrand() const;

    SyncLiveEventsPort& port;
    const platform::Actor& actor;
    SyncConnection& connection;
    platform::Clock& clock;
    platform::Sleeper& sleeper;
    Limits limits;

    std::map<std::string, Date> lastMessageEventAt;
    std::map<std::string, Date> lastAccessAt;
    std::optional<std::string> focusedSessionID;
    std::optional<Date> lastSelfHealReconnectAt;
    int selfHealReconnectCount = 0;
    /// Set only by the test peer (nanoseconds).
    std::optional<std::uint64_t> pollIntervalOverride;
};

} // namespace zentrova::kit
