#pragma once
// The live session's dependencies as the integration tests run it: the real relay dialler, the
// system clock, a given sleeper, fresh random bytes and short input and renew periods.

#include "platform/SecureRandom.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "zentlive/ZentLiveSession.hpp"

#include <ostream>
#include <string>
#include <utility>

namespace zentrova::zentlive::livetest {

inline ZentLiveSession::Dependencies systemDependencies(platform::Sleeper& sleeper, double renewInterval) {
    ZentLiveSession::Dependencies deps;
    deps.dial = URLSessionLiveRelay::dialler();
    deps.clock = &platform::SystemClock::shared();
    deps.sleeper = &sleeper;
    deps.client.timing = {deps.clock, deps.sleeper};
    deps.randomBytes = [](std::size_t n) { return platform::SecureRandom::bytes(n); };
    deps.pingInterval = 10;
    deps.renewInterval = renewInterval;
    deps.inputTick = 0.03;
    deps.busyRetryDelay = 1;
    return deps;
}

/// The phone's side as the integration tests open it: computer "m1" of assistant "zent", device
/// "phone-1", a 390 × 844 viewport and the bearer "phone-token".
inline ZentLiveSession::Config phoneConfig(const platform::Bytes& machineKey, std::string serverURL) {
    ZentLiveSession::Config config;
    config.machineID = "m1";
    config.assistant = "zent";
    config.deviceID = "phone-1";
    config.viewport = {390, 844};
    config.machineKey = machineKey;
    config.serverURL = std::move(serverURL);
    config.bearerToken = [] { return std::string("phone-token"); };
    return config;
}

} // namespace zentrova::zentlive::livetest

namespace zentrova::zentlive {

/// How a failed expectation shows an event: its kind and, for a close, the reason's.
inline void PrintTo(const LiveSessionEvent& event, std::ostream* out) {
    *out << "event of kind " << static_cast<int>(event.kind);
    if (event.kind == LiveSessionEvent::Kind::closed)
        *out << ", closed for reason " << static_cast<int>(event.closeReason.kind) << " (HTTP status "
             << event.closeReason.httpStatus << ", code \"" << event.closeReason.code << "\")";
}

} // namespace zentrova::zentlive
