/*
 * Decides whether a trigger should replace the connection, probe it first or change nothing. The
 * connection state is examined first, and the trigger matters only once connected. The decision
 * depends on the arguments and the policy's fixed thresholds alone, so the caller has to carry it
 * out.
 */
#include "kit/Realtime/RealtimeReconnectPolicy.hpp"

namespace zentrova::kit {

std::string_view ReconnectTrigger::name() const {
    switch (kind) {
    case Kind::foreground:
        return "foreground";
    case Kind::livenessFailed:
        return "liveness";
    case Kind::networkPathRestored:
        return "network-path";
    case Kind::sendRecovery:
        return "send-recovery";
    case Kind::selfHeal:
        return "self-heal";
    case Kind::userRequest:
        return "user";
    }
    return "user";
}

ReconnectDecision RealtimeReconnectPolicy::decide(const ReconnectTrigger& trigger,
                                                  const ReconnectConnection& connection) {
    using T = ReconnectTrigger::Kind;
    switch (connection.kind) {
    case ReconnectConnection::Kind::disconnected:
        return ReconnectDecision::reconnectNow;
    case ReconnectConnection::Kind::connecting:
        // Applies to every trigger: a young attempt is left to finish, but one whose age has
        // reached the window is replaced.
        return connection.age < coalesceWindow ? ReconnectDecision::ignore : ReconnectDecision::reconnectNow;
    case ReconnectConnection::Kind::connected:
        break;
    }
    const auto age = connection.age;
    switch (trigger.kind) {
    case T::livenessFailed:
        // Connection age plays no part here. Failures below the threshold ask for a probe;
        // reaching it exactly already replaces the connection.
        return trigger.consecutive >= livenessFailuresBeforeReplacing ? ReconnectDecision::reconnectNow
                                                                      : ReconnectDecision::probeFirst;
    case T::userRequest:
        return age < coalesceWindow ? ReconnectDecision::ignore : ReconnectDecision::probeFirst;
    case T::foreground:
        if (age < freshConnection)
            return ReconnectDecision::ignore;
        // Both limits must be passed: the connection is no longer fresh and the time in background
        // is strictly longer than `shortBackground`.
        return trigger.background > shortBackground ? ReconnectDecision::probeFirst
                                                    : ReconnectDecision::ignore;
    case T::networkPathRestored:
    case T::sendRecovery:
        return age < freshConnection ? ReconnectDecision::ignore : ReconnectDecision::probeFirst;
    case T::selfHeal:
        // Unlike the cases above it, an older connection is replaced without a probe.
        return age < freshConnection ? ReconnectDecision::ignore : ReconnectDecision::reconnectNow;
    }
    return ReconnectDecision::ignore;
}

} // namespace zentrova::kit
