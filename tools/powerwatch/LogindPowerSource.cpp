/*
 * Turns the login manager's sleep signals on the system bus into capability changes. A successful
 * start leaves an open connection, a match on the signal with handler_ as its userdata, and a
 * service that has answered a ping. waitOnce then pumps that connection, and the callback runs
 * inside its sd_bus_process calls. It uses bus_ unchecked, so start must have succeeded first. Bus
 * errors arrive as negative errno values and leave as a SourceFailure with the positive code.
 */
#include "tools/powerwatch/LogindPowerSource.hpp"

#include <cerrno>
#include <cstring>
#include <systemd/sd-bus.h>
#include <utility>

namespace zentrova::powerwatch {

namespace {

// Takes either sign, so -ENOENT and ENOENT give the same text.
std::string errnoText(int negativeErrno) {
    return std::strerror(negativeErrno < 0 ? -negativeErrno : negativeErrno);
}

/// The bus library's callback for the sleep signal; `userdata` is the source's handler.
int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const auto& handler = *static_cast<const PowerEventSource::Handler*>(userdata);
    int goingToSleep = 0;
    // A signal without its boolean is not a power change: ignore it.
    if (sd_bus_message_read(message, "b", &goingToSleep) < 0)
        return 0;
    try {
        if (handler)
            handler(LogindPowerSource::changeForPrepareForSleep(goingToSleep != 0));
    } catch (...) {
        // Nothing may unwind through the bus library; a failed print loses only this line.
    }
    return 0;
}

} // namespace

// Also runs after a start that failed halfway: the slot may be null, which the unref accepts, and
// the bus is closed only if one was opened.
LogindPowerSource::~LogindPowerSource() {
    sd_bus_slot_unref(match_);
    if (bus_ != nullptr)
        sd_bus_flush_close_unref(bus_);
}

CapabilityChange LogindPowerSource::changeForPrepareForSleep(bool goingToSleep) {
    if (goingToSleep)
        return {ChangeFlags::willChange, CapabilityBits::full, 0};
    return {ChangeFlags::didChange, 0, CapabilityBits::full};
}

std::optional<SourceFailure> LogindPowerSource::start(Handler handler) {
    // Stored before subscribing, because the match keeps the address of handler_ and the callback
    // reads the handler through it.
    handler_ = std::move(handler);

    int r = sd_bus_open_system(&bus_);
    if (r < 0) {
        bus_ = nullptr;
        return SourceFailure{SourceFailure::Step::connect, -r, errnoText(r)};
    }

    // Subscribed before the service check, so that no signal sent after the check is missed. The bus
    // delivers only signals whose sender owns the login manager's name: nobody else can fake a sleep.
    r = sd_bus_match_signal(bus_, &match_, serviceName, objectPath, managerInterface, sleepSignal,
                            onPrepareForSleep, &handler_);
    if (r < 0) {
        match_ = nullptr;
        // The match call waits for the bus's answer, so a connection that breaks only now shows up
        // here; these codes are reported as a failed connection, not as a refused subscription.
        if (r == -ENOENT || r == -ECONNREFUSED || r == -ECONNRESET || r == -ENOTCONN)
            return SourceFailure{SourceFailure::Step::connect, -r, errnoText(r)};
        return SourceFailure{SourceFailure::Step::subscribe, -r, errnoText(r)};
    }

    sd_bus_message* ping = nullptr;
    r = sd_bus_message_new_method_call(bus_, &ping, serviceName, objectPath, "org.freedesktop.DBus.Peer",
                                       "Ping");
    if (r < 0)
        return SourceFailure{SourceFailure::Step::findService, -r, errnoText(r)};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const auto timeoutUs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(serviceTimeout).count());
    r = sd_bus_call(bus_, ping, timeoutUs, &error, &reply);
    sd_bus_message_unref(ping);
    sd_bus_message_unref(reply);
    if (r < 0) {
        std::string cause = std::string(serviceName) + " does not answer on the system bus";
        if (error.message != nullptr)
            cause += std::string(" (") + error.message + ")";
        else
            cause += " (" + errnoText(r) + ")";
        sd_bus_error_free(&error);
        return SourceFailure{SourceFailure::Step::findService, -r, cause};
    }
    sd_bus_error_free(&error);

    r = sd_bus_get_fd(bus_);
    if (r < 0)
        return SourceFailure{SourceFailure::Step::eventSource, -r, errnoText(r)};
    return std::nullopt;
}

std::optional<SourceFailure> LogindPowerSource::waitOnce(std::chrono::milliseconds timeout) {
    // Handles what is already queued before waiting, such as a signal that came in while start
    // waited for its ping reply. A positive result means progress was made, so control returns to
    // the caller.
    int r = sd_bus_process(bus_, nullptr);
    if (r < 0)
        return lost(r);
    if (r > 0)
        return std::nullopt;

    const auto timeoutUs =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    r = sd_bus_wait(bus_, timeoutUs);
    // An interrupted wait is no failure: -EINTR falls through to the empty result, and the caller
    // can look at its stop flag.
    if (r < 0 && r != -EINTR)
        return lost(r);
    if (r > 0) {
        r = sd_bus_process(bus_, nullptr);
        if (r < 0)
            return lost(r);
    }
    return std::nullopt;
}

std::optional<SourceFailure> LogindPowerSource::lost(int negativeErrno) const {
    return SourceFailure{SourceFailure::Step::lost, -negativeErrno, errnoText(negativeErrno)};
}

} // namespace zentrova::powerwatch
