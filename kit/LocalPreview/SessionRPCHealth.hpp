#pragma once
// Per session, until when its remote calls count as silent, so that file previews go to the computer's
// daemon first instead of waiting out the session's time-out again. A mark expires by itself; a success
// over the session clears it. A plain value: one thread at a time (SessionRPCHealthStore locks it).

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace zentrova::kit {

class SessionRPCHealth {
public:
    using Instant = std::chrono::system_clock::time_point;
    using Now = std::function<Instant()>;

    /// How long a session stays silent after it was marked.
    static constexpr std::chrono::duration<double> defaultTTL{45.0};

    SessionRPCHealth(std::chrono::duration<double> ttl, Now now);

    /// True while the mark of `sessionId` lies strictly in the future.
    bool isKnownDead(const std::string& sessionId) const;
    /// Marks the session silent for the time-to-live from now, replacing an earlier mark.
    void markDead(const std::string& sessionId);
    void markAlive(const std::string& sessionId);

private:
    std::map<std::string, Instant> deadUntil_;
    std::chrono::duration<double> ttl_;
    Now now_;
};

} // namespace zentrova::kit
