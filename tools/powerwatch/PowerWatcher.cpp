#include "tools/powerwatch/PowerWatcher.hpp"

#include <utility>

namespace zentrova::powerwatch {

PowerWatcher::PowerWatcher(PowerEventSource& source, ParentWatch parent,
                           const volatile std::sig_atomic_t& shouldStop, std::FILE* out, std::FILE* err)
    : source_(source)
    , parent_(std::move(parent))
    , shouldStop_(shouldStop)
    , out_(out)
    , err_(err) {}

int PowerWatcher::run() {
    // Only a missing parent (pid 0: started from outside our pid namespace) is refused. A parent
    // with pid 1 is legitimate: the daemon may be the init process of a container.
    const pid_t parent = parent_.atStart;
    if (parent <= 0)
        return fail("invalid parent process");
    // From here on the kernel tells us when the parent dies. A parent that died before we asked has
    // already left us adopted: one more look at the parent catches that.
    if (parent_.requestDeathSignal)
        parent_.requestDeathSignal();
    if (parent_.current() != parent)
        return 0;

    if (auto failure = source_.start([this](const CapabilityChange& change) { capabilityChanged(change); })) {
        // A stop signal that cut a start call short is a stop like any other, not a failure.
        if (shouldStop_ != 0)
            return 0;
        return fail(failureMessage(*failure));
    }

    while (shouldStop_ == 0) {
        // A parent that dies leaves us re-parented, so its id changes (also where the kernel does not
        // send the death signal).
        if (parent_.current() != parent)
            break;
        if (auto failure = source_.waitOnce(checkInterval))
            return fail(failureMessage(*failure));
    }
    return 0;
}

void PowerWatcher::capabilityChanged(const CapabilityChange& change) {
    const std::string text = change.line();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

std::string PowerWatcher::failureMessage(const SourceFailure& failure) {
    const std::string cause = failure.cause.empty() ? std::string("unknown cause") : failure.cause;
    switch (failure.step) {
    case SourceFailure::Step::connect:
        return "IONotificationPortCreate failed: cannot connect to the system bus: " + cause;
    case SourceFailure::Step::findService:
        return "IOPMrootDomain not found: " + cause;
    case SourceFailure::Step::subscribe: {
        char code[32];
        std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(failure.code));
        return std::string("IOServiceAddInterestNotification failed: ") + code + " (" + cause + ")";
    }
    case SourceFailure::Step::eventSource:
        return "IOKit notification run-loop source unavailable: " + cause;
    case SourceFailure::Step::lost:
        return "system bus connection lost: " + cause;
    }
    return cause;
}

int PowerWatcher::fail(const std::string& message) {
    std::fprintf(err_, "%s\n", message.c_str());
    std::fflush(err_);
    return 1;
}

} // namespace zentrova::powerwatch
