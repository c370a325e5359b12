#pragma once

// The message loop of the login manager's listeners: each listener owns a system-bus connection on a
// thread of its own and processes it until told to stop.

#include "platform/power/SystemBusThread.hpp"

#include <functional>
#include <systemd/sd-bus.h>

namespace zentrova::platform {

/// Processes `bus`'s messages on the calling thread until `stopping` is requested or the bus fails.
/// Between messages it sleeps until the bus socket is ready, the bus's own time-out (a pending call's)
/// passes, or `stopping`'s descriptor wakes it; it wakes for nothing else. `afterEach` runs after
/// every processing step.
void processSystemBusUntil(sd_bus* bus, const SystemBusStop& stopping,
                           const std::function<void()>& afterEach = {});

} // namespace zentrova::platform
