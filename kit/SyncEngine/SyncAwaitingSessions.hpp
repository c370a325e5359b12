#pragma once
// Live messages of sessions the phone does not know yet: held (a few per session, a few sessions,
// newest kept), the session fetched by id a few times, and handed back once it is known or dropped
// when it never comes. It lives on the engine's strand and changes only its own state; the fetch is
// the engine's, through SyncAwaitingSessionsPort.

#include "kit/Models/SessionMessage.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

/// What the holding area asks of the engine around it. Every call is made on the engine's strand.
class SyncAwaitingSessionsPort {
public:
    virtual ~SyncAwaitingSessionsPort() = default;

    /// The engine's lifetime: a fetch series that finds the engine let go stops.
    virtual std::weak_ptr<void> owner() = 0;
    /// Fetches the sessions by id; returns when each was fetched, found absent or failed.
    virtual platform::Async<void> fetchSessionsByID(std::vector<std::string> ids) = 0;
};

class SyncAwaitingSessions {
public:
    /// Everything must outlive the holding area.
    struct Dependencies {
        SyncAwaitingSessionsPort& port;
        const platform::Actor& strand;
        platform::Sleeper& sleeper;
    };
    /// At most this many sessions hold messages, each at most `messagesLimit` of them and
    /// `bytesLimit` bytes of ciphertext; the oldest go first.
    struct Limits {
        std::size_t sessions = 0;
        std::size_t messagesLimit = 0;
        std::size_t bytesLimit = 0;
    };

    SyncAwaitingSessions(Dependencies dependencies, Limits limits);
    SyncAwaitingSessions(const SyncAwaitingSessions&) = delete;
    SyncAwaitingSessions& operator=(const SyncAwaitingSessions&) = delete;

    /// Holds the message (a newer copy of a held id replaces it, an older one is ignored) and starts
    /// the session's fetches unless they run.
    void hold(const std::string& sessionId, const SessionMessage& message);
    bool holds(const std::string& sessionId) const;
    /// Hands back the session's held messages in sequence order and ends its fetches.
    std::vector<SessionMessage> take(const std::string& sessionId);
    /// Ends the session's fetches and forgets its messages.
    void drop(const std::string& sessionId);
    /// Ends every fetch and forgets every message.
    void clear();

private:
    friend class SyncCoordinatorTestPeer;

    void assertOnStrand() const;

    SyncAwaitingSessionsPort& port;
    const platform::Actor& actor;
    platform::Sleeper& sleeper;
    Limits limits;

    std::map<std::string, std::vector<SessionMessage>> awaitingSession;
    std::map<std::string, platform::TaskHandle> awaitingSessionTasks;
};

} // namespace zentrova::kit
