#pragma once
// Whether an owner's request to reconnect the realtime client is ignored, answered by probing the
// connection first, or acted on at once, from the request's trigger and the connection's age. Pure.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace zentrova::kit {

/// Why an owner asks for a reconnect.
struct ReconnectTrigger {
    enum class Kind { foreground, livenessFailed, networkPathRestored, sendRecovery, selfHeal, userRequest };
    Kind kind = Kind::userRequest;
    std::chrono::nanoseconds background{}; ///< `foreground` only: how long the app was away
    int consecutive = 0;                   ///< `livenessFailed` only

    static ReconnectTrigger foreground(std::chrono::nanoseconds background) {
        return {Kind::foreground, background, 0};
    }
    static ReconnectTrigger livenessFailed(int consecutive) {
        return {Kind::livenessFailed, {}, consecutive};
    }
    static ReconnectTrigger networkPathRestored() { return {Kind::networkPathRestored, {}, 0}; }
    static ReconnectTrigger sendRecovery() { return {Kind::sendRecovery, {}, 0}; }
    static ReconnectTrigger selfHeal() { return {Kind::selfHeal, {}, 0}; }
    static ReconnectTrigger userRequest() { return {Kind::userRequest, {}, 0}; }

    /// "foreground", "liveness", "network-path", "send-recovery", "self-heal", "user".
    std::string_view name() const;
    friend bool operator==(const ReconnectTrigger&, const ReconnectTrigger&) = default;
};

struct ReconnectConnection {
    enum class Kind { connected, connecting, disconnected };
    Kind kind = Kind::disconnected;
    std::chrono::nanoseconds age{}; ///< since the connection was made, or since the attempt started

    static ReconnectConnection connected(std::chrono::nanoseconds age) { return {Kind::connected, age}; }
    static ReconnectConnection connecting(std::chrono::nanoseconds age) { return {Kind::connecting, age}; }
    static ReconnectConnection disconnected() { return {Kind::disconnected, {}}; }
    friend bool operator==(const ReconnectConnection&, const ReconnectConnection&) = default;
};

enum class ReconnectDecision { ignore, probeFirst, reconnectNow };

struct RealtimeReconnectPolicy {
    static constexpr std::chrono::seconds freshConnection{5};
    static constexpr std::chrono::seconds coalesceWindow{2};
    static constexpr std::chrono::seconds shortBackground{10};
    static constexpr int livenessFailuresBeforeReplacing = 2;

    static ReconnectDecision decide(const ReconnectTrigger& trigger, const ReconnectConnection& connection);
};

} // namespace zentrova::kit
