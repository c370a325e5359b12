#pragma once
// Tells when the computer is about to sleep or power off: the login manager's PrepareForSleep(true)
// and PrepareForShutdown(true) signals on the system bus, followed on a thread of its own and
// believed only from the login manager's name. While it follows, it holds a delay lock
// ("sleep:shutdown", mode "delay"), so that the handler has a moment to act before the computer
// goes; the lock passes to the handler with the signal and is taken again at the wake (or when a
// power-off is called off).

#include "platform/power/SystemBusThread.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zentrova::platform {

class LogindSleepNotice {
public:
    enum class Kind { willSleep, willPowerOff };
    /// Runs on the notice's thread and must not throw. The computer waits (within the login
    /// manager's own limit) until the last copy of `delay` is gone; `delay` is empty when no lock
    /// could be taken.
    using Handler = std::function<void(Kind kind, std::shared_ptr<const void> delay)>;

    /// `who` and `why` name the delay lock in the login manager's list.
    LogindSleepNotice(Handler handler, std::string who, std::string why);
    ~LogindSleepNotice();
    LogindSleepNotice(const LogindSleepNotice&) = delete;
    LogindSleepNotice& operator=(const LogindSleepNotice&) = delete;

    /// Connects, subscribes and takes the first delay lock; false when the system bus cannot be
    /// reached. Once it returns true, no later signal is missed.
    bool start();
    void stop();

    struct Context;

private:
    std::shared_ptr<Context> context_;
    SystemBusThread thread_;
};

} // namespace zentrova::platform
