#pragma once

// The message loop of the login manager's listeners: each listener owns a system-bus connection on a
// thread of its own and processes it until told to stop.

#include "platform/power/SystemBusThread.hpp"

#include <atomic>
#include <functional>
#include <systemd/sd-bus.h>

namespace zentrova::platform {

/// Processes `bus`'s messages on the calling thread until `stopping` is set or the bus fails, waking at
/// least every 200 ms to look at `stopping`. `afterEach` runs after every processing step.
void processSystemBusUntil(sd_bus* bus, const std::atomic<bool>& stopping,
                           const std::function<void()>& afterEach = {});

} // namespace zentrova::platform
