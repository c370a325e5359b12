#pragma once

// The thread a login-manager listener processes its system-bus connection on. No sd-bus type shows
// here: the listeners' headers are read above platform/.

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace zentrova::platform {

/// A listener's thread. `start` runs `listen` on a thread of its own and waits for its word: `listen`
/// opens its connection and subscribes, sets `subscribed` to true and processes the bus until
/// `stopping()` (`processSystemBusUntil`), or sets it to false and returns.
class SystemBusThread {
public:
    SystemBusThread() = default;
    SystemBusThread(const SystemBusThread&) = delete;
    SystemBusThread& operator=(const SystemBusThread&) = delete;
    ~SystemBusThread() { stop(); }

    /// True once `listen` subscribed (at once when a thread runs already); false after its thread
    /// ended without subscribing.
    bool start(const std::function<void(std::promise<bool>& subscribed)>& listen);
    /// Asks the thread to stop and waits for it (at most one bus wait, 200 ms).
    void stop();
    const std::atomic<bool>& stopping() const { return stopping_; }

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace zentrova::platform
