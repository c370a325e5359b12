#pragma once
// The platform's own clocks and sleeper as the shared handles the mirror's services take, for tests
// that run them on real time, and a fixture's sleeper lent the same way.

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/runtime/TransferBootClock.hpp"

#include <memory>

namespace zentrova::app::testsupport {

inline std::shared_ptr<const platform::Clock> systemClock() {
    return {&platform::SystemClock::shared(), [](const platform::Clock*) {}};
}

/// The boot-time clock the application's file uploads time their deadlines on.
inline std::shared_ptr<const platform::Clock> systemTransferClock() {
    return {&platform::TransferBootClock::shared(), [](const platform::Clock*) {}};
}

inline std::shared_ptr<platform::Sleeper> systemSleeper() {
    return {&platform::SystemSleeper::shared(), [](platform::Sleeper*) {}};
}

/// A fixture's own sleeper, lent without ownership: the fixture keeps it past the service's tasks.
inline std::shared_ptr<platform::Sleeper> lentSleeper(platform::Sleeper& sleeper) {
    return {&sleeper, [](platform::Sleeper*) {}};
}

} // namespace zentrova::app::testsupport
