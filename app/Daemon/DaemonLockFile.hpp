#pragma once
// The daemon keeps one instance per home data directory with "daemon.state.json.lock". These are the
// pure readers around it: the lock file itself, one line of the process-status tool, the tail of the
// daemon's log, the lock marker the daemon writes there when the lock is taken, and the test whether a
// command line is one of this system's daemons. Nothing here writes or deletes a file.

#include "platform/runtime/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct DaemonLockFile {
    /// Written by a daemon that finds the lock taken, followed by a JSON object naming the holder.
    static constexpr std::string_view markerPrefix = "ZENTROVA_DAEMON_LOCK ";

    /// The lock file's content: a JSON object, or the holder's pid alone (the legacy form).
    struct Parsed {
        std::int32_t pid = 0;
        std::optional<platform::Clock::WallTime> procStart;
        std::optional<std::string> version;
        std::optional<platform::Clock::WallTime> startedAt;
        /// No process start time to compare with (always so for the legacy form).
        bool legacy() const { return !procStart.has_value(); }
        friend bool operator==(const Parsed&, const Parsed&) = default;
    };

    /// The holder named by a marker line.
    struct HeldMarker {
        std::int32_t pid = 0;
        std::optional<std::string> version;
        std::string why;
        friend bool operator==(const HeldMarker&, const HeldMarker&) = default;
    };

    /// A process's start time and command line, as the process-status tool reports them.
    struct ProcessInfo {
        platform::Clock::WallTime start;
        std::string command;
        friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
    };

    static std::optional<Parsed> parse(std::string_view text);
    /// One "lstart command" line of the process-status tool in the C locale; its first non-empty line
    /// only.
    static std::optional<ProcessInfo> parsePS(std::string_view output);
    /// The last `maxBytes` bytes of the file as UTF-8 (invalid sequences replaced); empty on any failure.
    static std::string readTail(const std::filesystem::path& file, std::uint64_t maxBytes);
    /// The holder named by the last usable marker line of `text`.
    static std::optional<HeldMarker> marker(std::string_view text);
    /// A command line that holds the whole word "daemon" and one of this daemon family's names.
    static bool looksLikeOurDaemon(std::string_view command);
};

} // namespace zentrova::app
