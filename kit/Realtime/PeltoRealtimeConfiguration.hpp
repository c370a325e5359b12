#pragma once
// How a realtime client is set up: its relay, account token and identity, time limits, and the
// account and diagnostics services it reports to.

#include "platform/Url.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

/// The shared auth session of an account, as the realtime client uses it: the token to connect
/// with, and the one-way switch that marks the session unusable after a revocation.
class RealtimeAuthSession {
public:
    virtual ~RealtimeAuthSession() = default;
    virtual std::string token() const = 0;
    virtual void invalidate() = 0;
};

/// Where the realtime client records its connection events (the process's diagnostics ring).
class RealtimeDiagnosticsRecorder {
public:
    virtual ~RealtimeDiagnosticsRecorder() = default;
    virtual void setServerURL(const platform::Url& url) = 0;
    /// Stored as "realtime." + event, with the reason redacted.
    virtual void recordRealtime(std::string_view event, const std::optional<std::string>& reason) = 0;
};

struct RPCTiming {
    /// The shared acknowledgement deadline of remote calls, in seconds.
    static constexpr double ackDeadline = 50;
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
    /// Default limit of remote calls and metadata updates, in seconds.
    double rpcTimeout = RPCTiming::ackDeadline;
    std::shared_ptr<RealtimeAuthSession> authSession;
    std::shared_ptr<RealtimeDiagnosticsRecorder> diagnostics;
    /// Pause between liveness probes; zero or less turns probing off.
    double livenessProbeInterval = 8;
    /// Acknowledgement limit of one liveness probe.
    double livenessProbeTimeout = 4;
    /// Base delay of the connect-stall watchdog; zero or less turns it off.
    double connectStallTimeout = 6;
};

} // namespace zentrova::kit
