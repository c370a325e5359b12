/*
 * Holds a delay lock while it listens and gives it to the handler when the computer is about to
 * go. Both signal callbacks meet in `onSignal`: true hands the lock over through `deliver`, false
 * only sets `lockWanted`, and the bus loop then calls `takeLock` after the callback has returned.
 * From `start` on, the Context is used by the notice's thread alone, so its fields need no mutex.
 */
#include "platform/power/LogindSleepNotice.hpp"

#include "platform/Log.hpp"
#include "platform/power/LogindInhibitor.hpp"
#include "platform/power/LogindWakeNotice.hpp"
#include "platform/power/SystemBusLoop.hpp"

#include <future>
#include <systemd/sd-bus.h>

namespace zentrova::platform {

struct LogindSleepNotice::Context {
    Handler handler;
    std::string who;
    std::string why;
    std::shared_ptr<FileDescriptor> delay;
    /// Set at a wake: the next lock is taken outside the signal's callback.
    bool lockWanted = true;
};

namespace {

const Logger& log() {
    static const Logger logger(logSubsystem, "power");
    return logger;
}

// Leaves the context without a lock, so the handler's copy is the last one: if the handler does
// not keep it, the lock is released when the call returns. A second true signal before a new lock
// is taken, say shutdown after sleep, arrives with an empty `delay`.
void deliver(LogindSleepNotice::Context& context, LogindSleepNotice::Kind kind) {
    std::shared_ptr<const void> delay = std::move(context.delay);
    context.delay.reset();
    try {
        if (context.handler)
            context.handler(kind, std::move(delay));
    } catch (...) {
        // Nothing may unwind through the bus library.
    }
}

int onSignal(sd_bus_message* message, void* userdata, LogindSleepNotice::Kind kind) {
    auto& context = *static_cast<LogindSleepNotice::Context*>(userdata);
    int going = 0;
    // A signal without its boolean is no power change.
    if (sd_bus_message_read(message, "b", &going) < 0)
        return 0;
    if (going != 0)
        deliver(context, kind);
    else
        context.lockWanted = true;
    return 0;
}

int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    return onSignal(message, userdata, LogindSleepNotice::Kind::willSleep);
}

int onPrepareForShutdown(sd_bus_message* message, void* userdata, sd_bus_error*) {
    return onSignal(message, userdata, LogindSleepNotice::Kind::willPowerOff);
}

void takeLock(sd_bus* bus, LogindSleepNotice::Context& context) {
    // Cleared before the attempt, so a refusal is not retried on every pass of the loop; the next
    // try waits for another false signal.
    context.lockWanted = false;
    // A false signal may come while the lock is still held, and one is enough.
    if (context.delay)
        return;
    auto result = LogindInhibitor::takeOn(bus, {"sleep:shutdown", context.who, context.why, "delay"});
    if (result.lock)
        context.delay = std::shared_ptr<FileDescriptor>(std::move(result.lock));
    else
        log().notice("no delay lock before sleep: " + result.failure);
}

} // namespace

LogindSleepNotice::LogindSleepNotice(Handler handler, std::string who, std::string why)
    : context_(
          std::make_shared<Context>(Context{std::move(handler), std::move(who), std::move(why), {}, true})) {}

LogindSleepNotice::~LogindSleepNotice() {
    stop();
}

bool LogindSleepNotice::start() {
    return thread_.start([this, context = context_](std::promise<bool>& subscribed) {
        sd_bus* bus = nullptr;
        sd_bus_slot* sleepMatch = nullptr;
        sd_bus_slot* shutdownMatch = nullptr;
        const char* service = LogindWakeNotice::service;
        const char* path = LogindWakeNotice::path;
        const char* interface = LogindWakeNotice::interface;
        if (sd_bus_open_system(&bus) < 0 ||
            sd_bus_match_signal(bus, &sleepMatch, service, path, interface, "PrepareForSleep",
                                onPrepareForSleep, context.get()) < 0 ||
            sd_bus_match_signal(bus, &shutdownMatch, service, path, interface, "PrepareForShutdown",
                                onPrepareForShutdown, context.get()) < 0) {
            sd_bus_slot_unref(sleepMatch);
            if (bus != nullptr)
                sd_bus_flush_close_unref(bus);
            subscribed.set_value(false);
            return;
        }
        // Tried before the promise is set, so `start` returns with the lock held or its refusal
        // logged; a refusal does not make `start` fail.
        takeLock(bus, *context);
        // The matches are confirmed by the bus: no signal after this is missed.
        subscribed.set_value(true);
        processSystemBusUntil(bus, thread_.stopping(), [&] {
            if (context->lockWanted)
                takeLock(bus, *context);
        });
        // `context_` can outlive the thread, so without this the lock would go on delaying sleep
        // after `stop`. Copies the handler kept are unaffected.
        context->delay.reset();
        sd_bus_slot_unref(sleepMatch);
        sd_bus_slot_unref(shutdownMatch);
        sd_bus_flush_close_unref(bus);
    });
}

void LogindSleepNotice::stop() {
    thread_.stop();
}

} // namespace zentrova::platform
