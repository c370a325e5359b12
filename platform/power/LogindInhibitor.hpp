#pragma once
// Inhibitor locks of the login manager: Inhibit(what, who, why, mode) on the system bus answers a
// descriptor, and the lock holds until every copy of that descriptor is closed. "block" keeps the
// computer from doing what `what` names; "delay" only holds it back for a moment after the
// PrepareForSleep / PrepareForShutdown signal, so that the holder can finish first.

#include "platform/FileDescriptor.hpp"

#include <memory>
#include <string>

struct sd_bus;

namespace zentrova::platform {

struct LogindInhibitor {
    struct Request {
        std::string what; ///< "idle:sleep", "sleep:shutdown", …
        std::string who;
        std::string why;
        std::string mode; ///< "block" or "delay"
    };
    struct Result {
        /// The lock; none when it was refused.
        std::unique_ptr<FileDescriptor> lock;
        /// Why it was refused, for the log (the bus error's text, or why the bus was out of reach).
        std::string failure;
    };

    /// Asks the login manager on a connection of its own; blocks for the call (at most a few seconds).
    static Result take(const Request& request);
    /// The same on a connection the caller owns and drives.
    static Result takeOn(sd_bus* bus, const Request& request);
};

} // namespace zentrova::platform
