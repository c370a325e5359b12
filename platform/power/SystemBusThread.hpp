#pragma once

// The thread a login-manager listener processes its system-bus connection on. No sd-bus type shows
// here: the listeners' headers are read above platform/.

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace zentrova::platform {

/// A listener's stop request: a flag, and an eventfd that turns readable when the flag is set, so
/// the listener's loop sleeps on its bus socket and this descriptor together and wakes only when the
/// bus speaks or a stop is asked. Without a descriptor (none could be made) the loop looks at the
/// flag every 200 ms instead.
class SystemBusStop {
public:
    SystemBusStop();
    ~SystemBusStop();
    SystemBusStop(const SystemBusStop&) = delete;
    SystemBusStop& operator=(const SystemBusStop&) = delete;

    bool requested() const { return requested_; }
    /// The eventfd to poll for readability; -1 when there is none.
    int descriptor() const { return wake_; }
    /// Sets the flag and wakes the sleeping loop.
    void request();
    /// Clears the flag and drains the descriptor, before a new thread starts.
    void reset();

private:
    std::atomic<bool> requested_{false};
    int wake_ = -1;
};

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
    /// Asks the thread to stop, wakes it and waits for it.
    void stop();
    const SystemBusStop& stopping() const { return stopping_; }

private:
    SystemBusStop stopping_;
    std::thread thread_;
};

} // namespace zentrova::platform
