#pragma once
// How a realtime client is set up: its relay, account token and identity, time limits, and the
// auth session and diagnostics ring it reports to.

#include "kit/Credentials/AuthSession.hpp"
#include "platform/Url.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

class PeltoDiagnostics;

struct RPCTiming {
    /// The shared acknowledgement deadline of remote calls.
    static constexpr std::chrono::milliseconds ackDeadline = std::chrono::seconds(50);
};

struct PeltoRealtimeConfiguration {
    /// The relay server URL; a base path is kept in front of "/v1/updates".
    platform::Url endpoint;
    /// Bearer token of the account, used when no auth session is set.
    std::string token;
    /// Client identity sent in the auth payload ("zentrova-mac-mirror/1.0").
    std::string peltoClient;
    /// "active" or "background".
    std::string initialAppState = "background";
    /// Default limit of remote calls and metadata updates.
    std::chrono::milliseconds rpcTimeout = RPCTiming::ackDeadline;
    /// When set, its token is used instead of `token`, and it is invalidated on a revocation or an
    /// authentication failure.
    std::shared_ptr<AuthSession> authSession;
    /// The ring that records connection events (the process-wide one unless a test gives its own).
    PeltoDiagnostics* diagnostics = nullptr;
    /// Pause between liveness probes; zero or less turns probing off.
    std::chrono::milliseconds livenessProbeInterval = std::chrono::seconds(8);
    /// Acknowledgement limit of one liveness probe.
    std::chrono::milliseconds livenessProbeTimeout = std::chrono::seconds(4);
    /// Base delay of the connect-stall watchdog; zero or less turns it off.
    std::chrono::milliseconds connectStallTimeout = std::chrono::seconds(6);
};

} // namespace zentrova::kit
