/*
 * Translates two login manager signals into one stream of events for the handler. `start` opens a
 * bus connection on the notice's thread, subscribes both callbacks with `handler_` as their user
 * data, and processes the bus until `stop` is requested. The callbacks decode their message and
 * pass the event to `deliver`, so the handler runs inside bus processing and holds up later
 * signals while it works.
 */
#include "platform/power/LogindSessionNotice.hpp"

#include "platform/power/LogindWakeNotice.hpp"
#include "platform/power/SystemBusLoop.hpp"

#include <cstdlib>
#include <cstring>
#include <future>
#include <systemd/sd-bus.h>

namespace zentrova::platform {

namespace {

constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

void deliver(void* userdata, LogindSessionNotice::Event event) {
    try {
        const auto& handler = *static_cast<const LogindSessionNotice::Handler*>(userdata);
        if (handler)
            handler(event);
    } catch (...) {
        // Nothing may unwind through the bus library.
    }
}

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int goingToSleep = 0;
    if (sd_bus_message_read(message, "b", &goingToSleep) < 0)
        return 0;
    deliver(userdata,
            goingToSleep != 0 ? LogindSessionNotice::Event::willSleep : LogindSessionNotice::Event::didWake);
    return 0;
}

// PropertiesChanged(interface, changed, invalidated): only a boolean "Active" among the changes counts.
int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    // The signal serves every interface of the session object, so the name is compared before the
    // changes are read.
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || std::strcmp(interface, sessionInterface) != 0)
        return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0)
        return 0;
    // Returns 0 once the array is exhausted and a negative number on an error; both end the walk.
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0)
            return 0;
        // A variant of another type than boolean cannot be entered and is skipped below like any
        // other property.
        if (std::strcmp(name, "Active") == 0 && sd_bus_message_enter_container(message, 'v', "b") > 0) {
            int active = 0;
            if (sd_bus_message_read(message, "b", &active) >= 0)
                deliver(userdata, active != 0 ? LogindSessionNotice::Event::sessionActive
                                              : LogindSessionNotice::Event::sessionInactive);
            return 0;
        }
        if (sd_bus_message_skip(message, "v") < 0 || sd_bus_message_exit_container(message) < 0)
            return 0;
    }
    return 0;
}

} // namespace

// Object paths allow only letters, digits and underscores in a label, and the encoding also
// escapes a leading digit: session "2" becomes ".../session/_32", while "c2" stays as it is.
std::string LogindSessionNotice::sessionPath() {
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id == nullptr || *id == '\0')
        return "/org/freedesktop/login1/session/auto";
    char* escaped = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/login1/session", id, &escaped) < 0 || escaped == nullptr)
        return "/org/freedesktop/login1/session/auto";
    std::string out = escaped;
    std::free(escaped);
    return out;
}

LogindSessionNotice::LogindSessionNotice(Handler handler)
    : handler_(std::move(handler)) {}

// Joins the thread while `handler_` still exists, since both callbacks hold its address.
LogindSessionNotice::~LogindSessionNotice() {
    stop();
}

bool LogindSessionNotice::start() {
    const std::string session = sessionPath();
    return thread_.start([this, session](std::promise<bool>& subscribed) {
        sd_bus* bus = nullptr;
        sd_bus_slot* sleep = nullptr;
        sd_bus_slot* properties = nullptr;
        // The chain stops at the first failure, leaving later slots null, which the unref calls
        // accept.
        if (sd_bus_open_system(&bus) < 0 ||
            sd_bus_match_signal(bus, &sleep, LogindWakeNotice::service, LogindWakeNotice::path,
                                LogindWakeNotice::interface, "PrepareForSleep", onPrepareForSleep,
                                &handler_) < 0 ||
            sd_bus_match_signal(bus, &properties, LogindWakeNotice::service, session.c_str(),
                                "org.freedesktop.DBus.Properties", "PropertiesChanged", onPropertiesChanged,
                                &handler_) < 0) {
            sd_bus_slot_unref(sleep);
            if (bus != nullptr)
                sd_bus_flush_close_unref(bus);
            subscribed.set_value(false);
            return;
        }
        // The promise lives on the stack of the waiting `SystemBusThread::start`, so it must be
        // fulfilled on both paths and not touched afterwards.
        subscribed.set_value(true);
        processSystemBusUntil(bus, thread_.stopping());
        sd_bus_slot_unref(properties);
        sd_bus_slot_unref(sleep);
        sd_bus_flush_close_unref(bus);
    });
}

void LogindSessionNotice::stop() {
    thread_.stop();
}

} // namespace zentrova::platform
