#pragma once
// Where the watcher's power notifications come from: the system's power service in production, a
// scripted fake in tests. The watcher drives it on one thread.

#include "tools/powerwatch/CapabilityChange.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zentrova::powerwatch {

/// Why a source could not start, or stopped working while the watcher ran.
struct SourceFailure {
    enum class Step {
        /// No connection to the notification service (the system bus).
        connect,
        /// The power service is not there.
        findService,
        /// The subscription to its notifications was refused; `code` holds the error code.
        subscribe,
        /// The connection has nothing the watcher could wait on.
        eventSource,
        /// A running connection broke.
        lost,
    };
    Step step = Step::connect;
    /// The platform's error code (an errno value), 0 when there is none.
    int code = 0;
    /// The cause in the platform's words.
    std::string cause;
};

class PowerEventSource {
public:
    using Handler = std::function<void(const CapabilityChange&)>;

    PowerEventSource() = default;
    PowerEventSource(const PowerEventSource&) = delete;
    PowerEventSource& operator=(const PowerEventSource&) = delete;
    /// Unsubscribes and disconnects.
    virtual ~PowerEventSource() = default;

    /// Connects and subscribes. Every later change is passed to `handler` from inside `waitOnce`, on
    /// the caller's thread. Nothing on success, the failing step otherwise.
    virtual std::optional<SourceFailure> start(Handler handler) = 0;

    /// Waits at most `timeout` for a notification and handles at most one; returns early when one was
    /// handled or a signal interrupted the wait. Nothing while the source works; a `lost` failure
    /// once it broke.
    virtual std::optional<SourceFailure> waitOnce(std::chrono::milliseconds timeout) = 0;
};

} // namespace zentrova::powerwatch
