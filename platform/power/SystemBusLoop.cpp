#include "platform/power/SystemBusLoop.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zentrova::platform {

namespace {

/// The poll time-out in milliseconds for the bus's absolute deadline (CLOCK_MONOTONIC, µs); -1: none.
int busTimeoutMs(sd_bus* bus) {
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
    if (until <= nowUs)
        return 0;
    const std::uint64_t ms = (until - nowUs + 999) / 1'000;
    return static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX));
}

/// Sleeps until the bus or the stop descriptor is ready or the bus's deadline passes; false when the
/// bus cannot be waited on.
bool waitForBusOrStop(sd_bus* bus, const SystemBusStop& stopping) {
    const int fd = sd_bus_get_fd(bus);
    const int events = sd_bus_get_events(bus);
    if (fd < 0 || events < 0)
        return false;
    int timeout = busTimeoutMs(bus);
    pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {stopping.descriptor(), POLLIN, 0}};
    nfds_t count = 2;
    if (stopping.descriptor() < 0) {
        count = 1;
        timeout = timeout < 0 ? 200 : std::min(timeout, 200);
    }
    if (::poll(fds, count, timeout) < 0 && errno != EINTR)
        return false;
    return true;
}

} // namespace

SystemBusStop::SystemBusStop()
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SystemBusStop::~SystemBusStop() {
    if (wake_ >= 0)
        ::close(wake_);
}

void SystemBusStop::request() {
    requested_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        // A full counter already wakes the loop; nothing else can fail on a valid eventfd.
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
}

void SystemBusStop::reset() {
    requested_ = false;
    if (wake_ >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
    }
}

void processSystemBusUntil(sd_bus* bus, const SystemBusStop& stopping,
                           const std::function<void()>& afterEach) {
    while (!stopping.requested()) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            break;
        if (afterEach)
            afterEach();
        if (r > 0)
            continue;
        if (!waitForBusOrStop(bus, stopping))
            break;
    }
}

bool SystemBusThread::start(const std::function<void(std::promise<bool>& subscribed)>& listen) {
    if (thread_.joinable())
        return true;
    stopping_.reset();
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
    stopping_.request();
    if (thread_.joinable())
        thread_.join();
}

} // namespace zentrova::platform
