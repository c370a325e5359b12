#include "kit/Sync/PeltoNetworkPathMonitor.hpp"

#include "platform/net/SystemNetworkPathMonitor.hpp"
#include "platform/runtime/Runtime.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zentrova::kit {

struct PeltoNetworkPathMonitor::State {
    State(Callback callback, MonitorFactory factory, platform::Executor executor)
        : onChange(std::move(callback))
        , makeMonitor(std::move(factory))
        , callbacks(std::move(executor)) {}

    /// Taken for the whole of `start` and `stop`, so a monitor is never started and cancelled at
    /// once; readings never take it (a stop waits for the platform monitor's thread under it).
    std::mutex lifecycle;
    /// Guards the fields below.
    mutable std::mutex stateLock;
    Callback onChange;
    std::shared_ptr<platform::NetworkPathMonitor> monitor;
    std::optional<bool> lastSatisfied;
    bool expensive = false;
    /// Counts starts and stops: a reading of a monitor that a stop took out is dropped, so it cannot
    /// leave a usability behind for the next start.
    std::uint64_t generation = 0;

    const MonitorFactory makeMonitor;
    const platform::Executor callbacks;

    static void update(const std::weak_ptr<State>& weak, std::uint64_t generation,
                       const platform::NetworkPath& path) {
        const auto self = weak.lock();
        if (!self)
            return;
        std::optional<bool> previous;
        Callback callback;
        {
            std::lock_guard lock(self->stateLock);
            if (self->generation != generation)
                return;
            self->expensive = path.expensive || path.constrained;
            previous = std::exchange(self->lastSatisfied, path.usable);
            callback = self->onChange;
        }
        // Only a return from an outage: the first reading of a start, a path that stays usable and a
        // path that goes or stays down call nothing.
        if (previous == false && path.usable && callback)
            platform::Runtime::spawn(self->callbacks, std::move(callback));
    }
};

PeltoNetworkPathMonitor::PeltoNetworkPathMonitor(Callback onChange, MonitorFactory makeMonitor,
                                                 platform::Executor callbacks) {
    if (!makeMonitor || !callbacks)
        throw std::invalid_argument("the network path monitor needs its platform monitors and an executor");
    state_ = std::make_shared<State>(std::move(onChange), std::move(makeMonitor), std::move(callbacks));
}

PeltoNetworkPathMonitor::~PeltoNetworkPathMonitor() {
    stop();
}

void PeltoNetworkPathMonitor::setHandler(Callback onChange) {
    std::lock_guard lock(state_->stateLock);
    state_->onChange = std::move(onChange);
}

bool PeltoNetworkPathMonitor::isExpensiveOrConstrained() const {
    std::lock_guard lock(state_->stateLock);
    return state_->expensive;
}

void PeltoNetworkPathMonitor::start() {
    std::lock_guard lifecycle(state_->lifecycle);
    std::shared_ptr<platform::NetworkPathMonitor> monitor;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_->stateLock);
        if (state_->monitor)
            return;
        if (state_->makeMonitor)
            monitor = state_->makeMonitor();
        if (!monitor)
            return;
        state_->monitor = monitor;
        generation = ++state_->generation;
    }
    // Started outside the state lock: the platform monitor may report its first reading at once.
    monitor->start([weak = std::weak_ptr<State>(state_), generation](const platform::NetworkPath& path) {
        State::update(weak, generation, path);
    });
}

void PeltoNetworkPathMonitor::stop() {
    std::lock_guard lifecycle(state_->lifecycle);
    std::shared_ptr<platform::NetworkPathMonitor> monitor;
    {
        std::lock_guard lock(state_->stateLock);
        monitor = std::exchange(state_->monitor, nullptr);
        state_->lastSatisfied.reset();
        ++state_->generation;
    }
    // Outside the state lock: cancelling waits for a reading in progress, which takes that lock.
    if (monitor)
        monitor->cancel();
}

PeltoNetworkPathMonitor::MonitorFactory PeltoNetworkPathMonitor::systemMonitors() {
    return [] { return std::make_unique<platform::SystemNetworkPathMonitor>(); };
}

} // namespace zentrova::kit
