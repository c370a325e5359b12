#include "platform/power/LogindWakeNotice.hpp"

#include "platform/power/SystemBusLoop.hpp"

#include <future>
#include <systemd/sd-bus.h>

namespace zentrova::platform {

namespace {

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int goingToSleep = 0;
    // A signal without its boolean is no power change.
    if (sd_bus_message_read(message, "b", &goingToSleep) < 0 || goingToSleep != 0)
        return 0;
    try {
        const auto& handler = *static_cast<const LogindWakeNotice::Handler*>(userdata);
        if (handler)
            handler();
    } catch (...) {
        // Nothing may unwind through the bus library.
    }
    return 0;
}

} // namespace

LogindWakeNotice::LogindWakeNotice(Handler onWake)
    : onWake_(std::move(onWake)) {}

LogindWakeNotice::~LogindWakeNotice() {
    stop();
}

bool LogindWakeNotice::start() {
    return thread_.start([this](std::promise<bool>& subscribed) {
        sd_bus* bus = nullptr;
        sd_bus_slot* match = nullptr;
        if (sd_bus_open_system(&bus) < 0 ||
            sd_bus_match_signal(bus, &match, service, path, interface, "PrepareForSleep", onPrepareForSleep,
                                &onWake_) < 0) {
            if (bus != nullptr)
                sd_bus_flush_close_unref(bus);
            subscribed.set_value(false);
            return;
        }
        // sd_bus_match_signal waits for the bus to confirm the match: no wake after this is missed.
        subscribed.set_value(true);
        processSystemBusUntil(bus, thread_.stopping());
        sd_bus_slot_unref(match);
        sd_bus_flush_close_unref(bus);
    });
}

void LogindWakeNotice::stop() {
    thread_.stop();
}

} // namespace zentrova::platform
