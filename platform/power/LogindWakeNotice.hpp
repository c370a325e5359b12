#pragma once
// Tells when the computer has woken from sleep: the login manager's PrepareForSleep(false) signal on
// the system bus, followed on a thread of its own. Only the bus name's owner can send it, so nobody
// else can fake a wake. Observes only: it takes no inhibitor lock.

#include "platform/power/SystemBusThread.hpp"

#include <atomic>
#include <functional>
#include <thread>

namespace zentrova::platform {

class LogindWakeNotice {
public:
    using Handler = std::function<void()>;
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";

    /// `onWake` runs on the notice's thread; it must not throw.
    explicit LogindWakeNotice(Handler onWake);
    ~LogindWakeNotice();
    LogindWakeNotice(const LogindWakeNotice&) = delete;
    LogindWakeNotice& operator=(const LogindWakeNotice&) = delete;

    /// Connects and subscribes; false when the system bus cannot be reached (nothing is followed then).
    /// Once it returns true, no later wake is missed.
    bool start();
    void stop();

private:
    Handler onWake_;
    SystemBusThread thread_;
};

} // namespace zentrova::platform
