#pragma once
// "daemon.state.json" as the status probe reads it: where the daemon's control server listens, which
// process it is and when it started. The daemon writes the file; the application only reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

struct DaemonStateFile {
    std::optional<std::int64_t> pid;
    std::int64_t httpPort = 0;
    std::optional<std::string> startTime;

    /// A null member counts as absent; a member of the wrong kind, or no "httpPort", makes the file
    /// undecodable.
    static std::optional<DaemonStateFile> decode(std::string_view text);
    /// "pid" when it lies between 1 and 2147483647.
    std::optional<std::int32_t> validPid() const;
    /// "pid" when it fits 32 bits (the value a status reply carries).
    std::optional<std::int32_t> pid32() const;
};

} // namespace zentrova::app
