#pragma once
// Power notifications from the login manager on the system D-Bus: its PrepareForSleep(true) signal
// announces that the computer goes to sleep, PrepareForSleep(false) that it is awake again. Only
// observes: it takes no inhibitor lock, so it never delays a sleep.

#include "tools/powerwatch/PowerEventSource.hpp"

struct sd_bus;
struct sd_bus_slot;

namespace zentrova::powerwatch {

class LogindPowerSource final : public PowerEventSource {
public:
    static constexpr const char* serviceName = "org.freedesktop.login1";
    static constexpr const char* objectPath = "/org/freedesktop/login1";
    static constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* sleepSignal = "PrepareForSleep";
    /// How long the start waits for the login manager to answer.
    static constexpr std::chrono::seconds serviceTimeout{5};

    LogindPowerSource() = default;
    ~LogindPowerSource() override;

    /// Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), subscribes to the sleep signal
    /// of the bus name's current owner, then checks that the login manager answers.
    std::optional<SourceFailure> start(Handler handler) override;
    std::optional<SourceFailure> waitOnce(std::chrono::milliseconds timeout) override;

    /// The change that one PrepareForSleep signal stands for: going down is a will-change from full
    /// capabilities to none, coming back a did-change from none to full.
    static CapabilityChange changeForPrepareForSleep(bool goingToSleep);

private:
    std::optional<SourceFailure> lost(int negativeErrno) const;

    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    Handler handler_;
};

} // namespace zentrova::powerwatch
