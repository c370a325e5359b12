#pragma once
// What a live session tells its owner: one stream of events that ends with exactly one `closed`, and
// the reason it closed, mapped from the relay's close codes and refusals where the relay ended it.

#include "zentlive/LiveLease.hpp"

#include <cstdint>
#include <string>

namespace zentrova::zentlive {

struct LiveCloseReason {
    enum class Kind {
        rejected,
        openFailed,
        byUser,
        maxDuration,
        displayStopped,
        evicted,
        ticketFailed,
        disconnected,
        linkDamaged,
        protocolError,
        counterExhausted,
        superseded,
        accountCap,
        busy,
        burned,
        generic,
    };

    Kind kind = Kind::generic;
    int httpStatus = 0; // rejected
    std::string code;   // openFailed

    static LiveCloseReason of(Kind kind) { return {kind, 0, {}}; }
    static LiveCloseReason rejected(int status) { return {Kind::rejected, status, {}}; }
    static LiveCloseReason openFailed(std::string code) { return {Kind::openFailed, 0, std::move(code)}; }

    /// The reason of a relay close with this WebSocket code and reason.
    static LiveCloseReason from(int code, const std::string& reason);
    /// The reason of a refused upgrade.
    static LiveCloseReason fromHTTPStatus(int status);

    friend bool operator==(const LiveCloseReason&, const LiveCloseReason&) = default;
};

struct LiveSessionEvent {
    enum class Kind {
        welcome,
        lease,
        leaseLost,
        pause,
        leaseAcquired,
        leaseDenied,
        resized,
        daemonError,
        closed,
        connecting,
        frameUpdated,
    };

    Kind kind = Kind::connecting;
    std::int64_t width = 0;                                  // welcome, resized
    std::int64_t height = 0;                                 // welcome, resized
    LiveQualityProfile quality = LiveQualityProfile::smooth; // welcome
    LiveLeaseState lease;                                    // welcome, lease
    std::string reason;                                      // leaseLost, leaseDenied
    std::int64_t epoch = 0;                                  // leaseLost, leaseAcquired
    std::int64_t turns = 0, jobs = 0, queued = 0;            // pause
    std::string holdToken;                                   // leaseAcquired
    std::string code;                                        // daemonError
    LiveCloseReason closeReason;                             // closed

    static LiveSessionEvent of(Kind kind) {
        LiveSessionEvent e;
        e.kind = kind;
        return e;
    }
    static LiveSessionEvent welcome(std::int64_t width, std::int64_t height, LiveQualityProfile quality,
                                    LiveLeaseState lease);
    static LiveSessionEvent leaseChanged(LiveLeaseState lease);
    static LiveSessionEvent leaseLost(std::string reason, std::int64_t epoch);
    static LiveSessionEvent pause(std::int64_t turns, std::int64_t jobs, std::int64_t queued);
    static LiveSessionEvent leaseAcquired(std::int64_t epoch, std::string holdToken);
    static LiveSessionEvent leaseDenied(std::string reason);
    static LiveSessionEvent resized(std::int64_t width, std::int64_t height);
    static LiveSessionEvent daemonError(std::string code);
    static LiveSessionEvent closed(LiveCloseReason reason);

    friend bool operator==(const LiveSessionEvent&, const LiveSessionEvent&) = default;
};

} // namespace zentrova::zentlive
