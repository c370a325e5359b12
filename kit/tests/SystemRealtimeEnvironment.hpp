#pragma once
// The platform's own clock, sleeper and pool as a realtime client's environment, and its sleeper as a
// relay client's, for tests and benchmarks that run the clients against a real relay on real time.

#include "kit/Realtime/PeltoRealtime.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <memory>

namespace zentrova::kit::testsupport {

inline PeltoRealtimeEnvironment systemRealtimeEnvironment() {
    PeltoRealtimeEnvironment environment;
    environment.clock = {&platform::SystemClock::shared(), [](const platform::Clock*) {}};
    environment.sleeper = {&platform::SystemSleeper::shared(), [](platform::Sleeper*) {}};
    environment.executor = platform::Runtime::pool();
    return environment;
}

/// The system's sleeper as the shared handle a relay client takes.
inline std::shared_ptr<platform::Sleeper> systemSleeper() {
    return {&platform::SystemSleeper::shared(), [](platform::Sleeper*) {}};
}

/// A client over the system's environment, as the application makes one.
inline std::shared_ptr<PeltoRealtime> systemRealtime(PeltoRealtimeConfiguration configuration) {
    return PeltoRealtime::make(std::move(configuration), systemRealtimeEnvironment());
}

/// A fixture's own clock or sleeper, lent without ownership: the fixture keeps it past the client.
template <typename T>
std::shared_ptr<T> lent(T& object) {
    return {&object, [](T*) {}};
}

} // namespace zentrova::kit::testsupport
