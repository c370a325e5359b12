#include "platform/power/SystemBusLoop.hpp"

namespace zentrova::platform {

void processSystemBusUntil(sd_bus* bus, const std::atomic<bool>& stopping,
                           const std::function<void()>& afterEach) {
    while (!stopping) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        if (afterEach)
            afterEach();
        if (r > 0)
            continue;
        if (sd_bus_wait(bus, 200'000) < 0 && !stopping)
            break;
    }
}

} // namespace zentrova::platform
