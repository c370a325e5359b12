/*
 * Calls the login manager's Inhibit and turns the descriptor in its reply into a lock the caller
 * owns. `take` opens a bus connection for one request, hands it to `takeOn` and closes it again;
 * `takeOn` does the call and the copying on whichever connection it gets. A Result carries either
 * a lock or a failure text, never both.
 */
#include "platform/power/LogindInhibitor.hpp"

#include "platform/power/LogindWakeNotice.hpp"

#include <cstring>
#include <fcntl.h>
#include <systemd/sd-bus.h>

namespace zentrova::platform {

namespace {

/// The login manager answers at once; a bus that does not is not waited for long.
constexpr std::uint64_t callTimeoutMicroseconds = 5'000'000;

} // namespace

LogindInhibitor::Result LogindInhibitor::take(const Request& request) {
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_system(&bus); r < 0)
        return {nullptr, std::string("cannot connect to the system bus: ") + std::strerror(-r)};
    auto result = takeOn(bus, request);
    // The lock survives this close, being a duplicate independent of the connection.
    sd_bus_flush_close_unref(bus);
    return result;
}

LogindInhibitor::Result LogindInhibitor::takeOn(sd_bus* bus, const Request& request) {
    // Stays set on the caller's connection after the return: later calls that name no timeout get
    // these 5 seconds too.
    sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, LogindWakeNotice::service, LogindWakeNotice::path,
                                     LogindWakeNotice::interface, "Inhibit", &error, &reply, "ssss",
                                     request.what.c_str(), request.who.c_str(), request.why.c_str(),
                                     request.mode.c_str());
    Result result;
    if (r < 0) {
        result.failure = std::string("the login manager refused the inhibitor lock: ") +
                         (error.message != nullptr ? error.message : std::strerror(-r));
        sd_bus_error_free(&error);
        return result;
    }
    int fd = -1;
    // The duplicate is numbered 3 or higher, clear of the standard streams, and closes on exec, so
    // a program started from here cannot prolong the lock.
    if (sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0) {
        result.failure = "the login manager answered the inhibitor lock without a descriptor";
    } else if (const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3); own < 0) {
        // The reply owns its descriptor; the lock is a copy of ours.
        result.failure = std::string("cannot keep the inhibitor lock: ") + std::strerror(errno);
    } else {
        result.lock = std::make_unique<FileDescriptor>(own);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result;
}

} // namespace zentrova::platform
