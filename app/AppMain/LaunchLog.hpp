#pragma once
// launch.log in the application's log folder: one line per entry, an ISO 8601 UTC time stamp in
// whole seconds, a blank and the text. Support reads it when the tray icon does not appear. Writing
// never disturbs the launch: every file error is swallowed and the line is lost.

#include "platform/runtime/Async.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zentrova::platform {
class Clock;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

struct LaunchLog {
    static constexpr const char* fileName = "launch.log";
    /// The application's log folder (FileLocationGuard's logs directory).
    static std::filesystem::path defaultDirectory();
    /// Creates `directory` when needed and appends one line to its launch.log; any thread.
    static void append(const std::string& line, const std::filesystem::path& directory);
};

/// Records how long the main thread takes to answer during launch: from a task off the main thread it
/// asks the main queue to answer and waits 2 s; a late answer is logged twice (the stall and its end).
struct LaunchWatchdog {
    using Log = std::function<void(const std::string&)>;
    struct Inputs {
        /// Hands work to the main thread.
        std::function<void(std::function<void()>)> post;
        /// Called from the watchdog's task.
        Log log;
        /// The time the answer takes is read on its monotonic clock.
        std::shared_ptr<const platform::Clock> clock;
        /// The 2 s wait.
        std::shared_ptr<platform::Sleeper> sleeper;
        /// Where the watchdog's task runs (not the main thread).
        platform::Executor executor;
    };
    /// Returns at once; throws std::invalid_argument when an input is missing.
    static void start(Inputs inputs);
    /// Formats seconds as the log lines do ("%.2f").
    static std::string seconds(double value);
};

} // namespace zentrova::app
