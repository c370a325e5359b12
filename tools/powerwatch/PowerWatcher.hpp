#pragma once
// The watcher's whole run: checks its parent, starts the power source, prints one JSON line per
// capability change and stops on the stop flag or when its parent goes away.

#include "tools/powerwatch/PowerEventSource.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

namespace zentrova::powerwatch {

/// The watcher's view of its parent process.
struct ParentWatch {
    /// The parent process id read first thing at start, before anything else could take time.
    pid_t atStart = 0;
    /// Reads the current parent process id.
    std::function<pid_t()> current;
    /// Asks the kernel to send the stop signal when the parent dies; empty where there is none.
    std::function<void()> requestDeathSignal;
};

class PowerWatcher {
public:
    /// How often, at the latest, the stop flag and the parent are looked at.
    static constexpr std::chrono::milliseconds checkInterval{1000};

    /// `shouldStop` is set by the signal handler and only read here; lines go to `out`, start
    /// failures to `err`. Nothing is owned.
    PowerWatcher(PowerEventSource& source, ParentWatch parent, const volatile std::sig_atomic_t& shouldStop,
                 std::FILE* out, std::FILE* err);
    PowerWatcher(const PowerWatcher&) = delete;
    PowerWatcher& operator=(const PowerWatcher&) = delete;

    /// Runs until stopped and returns the exit status: 0 after a stop signal or when the parent is no
    /// longer the one seen at start (also when it was gone before the power source started), 1 when
    /// the start failed or the source broke (with one line on `err`). A start that a stop signal
    /// interrupted ends with 0 and no line.
    int run();

    /// Prints the change's line and flushes it, so that a reader on a pipe sees it at once.
    void capabilityChanged(const CapabilityChange& change);

    /// The line written to standard error for a failed start or a broken source, without line feed.
    static std::string failureMessage(const SourceFailure& failure);

private:
    int fail(const std::string& message);

    PowerEventSource& source_;
    ParentWatch parent_;
    const volatile std::sig_atomic_t& shouldStop_;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace zentrova::powerwatch
