#pragma once
// The system's log: every line carries a subsystem ("dev.zentrova.mac") and a category
// ("terminal-inject"), goes to standard error at or above the configured level and to any file
// sinks that were added. Areas that handle secrets pass their lines through Redaction first.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zentrova::platform {

enum class LogLevel { debug = 0, info = 1, notice = 2, error = 3, fault = 4 };

/// The one subsystem of every logger of the application; areas differ by category.
inline constexpr const char* logSubsystem = "dev.zentrova.mac";

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view message) const { write(LogLevel::debug, message); }
    void info(std::string_view message) const { write(LogLevel::info, message); }
    void notice(std::string_view message) const { write(LogLevel::notice, message); }
    void error(std::string_view message) const { write(LogLevel::error, message); }
    void fault(std::string_view message) const { write(LogLevel::fault, message); }
    void write(LogLevel level, std::string_view message) const;
    /// True when some destination writes lines of `level`; callers whose message is costly to build
    /// ask first.
    static bool isEnabled(LogLevel level);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

/// Named intervals of work for performance tracing: a begin and an end record under one id, each
/// written as a debug line of the signposter's subsystem and category ("begin refreshAll #7",
/// "end refreshAll #7 12.500 ms") and handed to the observer when one is set. Thread-safe.
class Signposter {
public:
    struct Interval {
        std::string name;
        std::uint64_t id = 0;
        std::chrono::steady_clock::time_point began{};
    };
    struct Record {
        enum class Phase { begin, end };
        Phase phase = Phase::begin;
        std::string subsystem;
        std::string category;
        std::string name;
        std::uint64_t id = 0;
        /// Zero for a begin record.
        std::chrono::nanoseconds elapsed{};
    };
    using Observer = std::function<void(const Record&)>;

    Signposter(std::string subsystem, std::string category);

    /// Begins an interval under a new process-wide id.
    Interval beginInterval(std::string_view name) const;
    void endInterval(const Interval& interval) const;

    /// Receives the records of every signposter from now on (none: stop); for tests. The observer is
    /// called outside the signposter's lock, on the thread that wrote the record.
    static void setObserver(Observer observer);

    const Logger& logger() const { return logger_; }

private:
    void emit(const Record& record) const;
    Logger logger_;
};

struct Log {
    /// Lines below `level` are not written to standard error. The default is `notice`, or the value
    /// of ZENTROVA_LOG_LEVEL ("debug", "info", "notice", "error", "fault").
    static void setStderrLevel(LogLevel level);
    /// Every line at or above `level` is also appended to `path` (created owner-only).
    static void addFileSink(const std::filesystem::path& path, LogLevel level = LogLevel::info);
    static void removeAllFileSinks();
    /// "2026-12-18 21:59:10.123 [dev.zentrova.mac:daemon] notice: text", the form of every line.
    static std::string formatLine(std::int64_t unixMs, LogLevel level, std::string_view subsystem,
                                  std::string_view category, std::string_view message);
};

/// Removes secrets from text that is about to be logged: bearer tokens and the values of JSON members
/// whose name holds "token", "secret", "password" or "key" are replaced by "<redacted>".
struct Redaction {
    static constexpr std::string_view placeholder = "<redacted>";
    /// What a line becomes when it is too long to be searched for secrets whole.
    static constexpr std::string_view withheldLine = "<line withheld: too long to check for secrets>";
    static std::string redact(std::string_view text);
};

} // namespace zentrova::platform
