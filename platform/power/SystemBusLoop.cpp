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

bool SystemBusThread::start(const std::function<void(std::promise<bool>& subscribed)>& listen) {
    if (thread_.joinable())
        return true;
    stopping_ = false;
    std::promise<bool> subscribed;
    auto ready = subscribed.get_future();
    // The thread keeps its own copy: it runs on after `start` returned.
    thread_ = std::thread([listen, &subscribed] { listen(subscribed); });
    const bool ok = ready.get();
    if (!ok) {
        thread_.join();
        thread_ = {};
    }
    return ok;
}

void SystemBusThread::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

} // namespace zentrova::platform
