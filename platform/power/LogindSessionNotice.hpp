#pragma once
// Tells when what is on screen cannot be seen for a while: the computer going to sleep and waking
// (the login manager's PrepareForSleep(true | false)) and the login session turning inactive or
// active again (its "Active" property, as when the user switches to another session). Followed on a
// thread of its own and believed only from the login manager's name. Observes only: it takes no
// lock. The session is the one named by XDG_SESSION_ID, else the caller's ("auto").

#include "platform/power/SystemBusThread.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace zentrova::platform {

class LogindSessionNotice {
public:
    enum class Event { willSleep, didWake, sessionInactive, sessionActive };
    /// Runs on the notice's thread; it must not throw.
    using Handler = std::function<void(Event)>;

    explicit LogindSessionNotice(Handler handler);
    ~LogindSessionNotice();
    LogindSessionNotice(const LogindSessionNotice&) = delete;
    LogindSessionNotice& operator=(const LogindSessionNotice&) = delete;

    /// Connects and subscribes; false when the system bus cannot be reached. Once it returns true, no
    /// later change is missed.
    bool start();
    void stop();

    /// The object path of the session followed.
    static std::string sessionPath();

private:
    Handler handler_;
    SystemBusThread thread_;
};

} // namespace zentrova::platform
