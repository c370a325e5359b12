#pragma once
// The live session's dependencies as the integration tests run it: the real relay dialler, the
// system clock, a given sleeper, fresh random bytes and short input and renew periods.

#include "domain/ZentLive/ZentLiveSession.hpp"
#include "platform/SecureRandom.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

namespace zentrova::domain::livetest {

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

} // namespace zentrova::domain::livetest
