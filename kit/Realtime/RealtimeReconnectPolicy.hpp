#pragma once
// Whether an owner's request to reconnect the realtime client is ignored, answered by probing the
// connection first, or acted on at once, from the request's trigger and the connection's age. Pure.

#include <cstdint>
#include <string_view>

namespace zentrova::kit {

/// Why an owner asks for a reconnect.
struct ReconnectTrigger {
    enum class Kind { foreground, livenessFailed, networkPathRestored, sendRecovery, selfHeal, userRequest };
    Kind kind = Kind::userRequest;
    double backgroundSeconds = 0; ///< `foreground` only
    int consecutive = 0;          ///< `livenessFailed` only

    static ReconnectTrigger foreground(double backgroundSeconds) {
        return {Kind::foreground, backgroundSeconds, 0};
    }
    static ReconnectTrigger livenessFailed(int consecutive) { return {Kind::livenessFailed, 0, consecutive}; }
    static ReconnectTrigger networkPathRestored() { return {Kind::networkPathRestored, 0, 0}; }
    static ReconnectTrigger sendRecovery() { return {Kind::sendRecovery, 0, 0}; }
    static ReconnectTrigger selfHeal() { return {Kind::selfHeal, 0, 0}; }
    static ReconnectTrigger userRequest() { return {Kind::userRequest, 0, 0}; }

    /// "foreground", "liveness", "network-path", "send-recovery", "self-heal", "user".
    std::string_view name() const;
    friend bool operator==(const ReconnectTrigger&, const ReconnectTrigger&) = default;
};

struct ReconnectConnection {
    enum class Kind { connected, connecting, disconnected };
    Kind kind = Kind::disconnected;
    double ageSeconds = 0; ///< since the connection was made, or since the attempt started

    static ReconnectConnection connected(double age) { return {Kind::connected, age}; }
    static ReconnectConnection connecting(double age) { return {Kind::connecting, age}; }
    static ReconnectConnection disconnected() { return {Kind::disconnected, 0}; }
    friend bool operator==(const ReconnectConnection&, const ReconnectConnection&) = default;
};

enum class ReconnectDecision { ignore, probeFirst, reconnectNow };

struct RealtimeReconnectPolicy {
    static constexpr double freshConnectionSeconds = 5;
    static constexpr double coalesceSeconds = 2;
    static constexpr double shortBackgroundSeconds = 10;
    static constexpr int livenessFailuresBeforeReplacing = 2;

    static ReconnectDecision decide(const ReconnectTrigger& trigger, const ReconnectConnection& connection);
};

} // namespace zentrova::kit
