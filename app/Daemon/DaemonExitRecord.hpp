#pragma once
// One exit of the daemon process, with the last line of its log, for lock conflicts the process that
// held the daemon lock, and the data folder when its disk was full at a failed exit.

#include "app/Daemon/DaemonLockFile.hpp"
#include "platform/runtime/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::app {

struct DaemonExitRecord {
    /// The termination status, or the number of the signal that ended the process.
    std::int32_t code = 0;
    /// The last non-blank line of the daemon's log at exit, at most 300 characters.
    std::optional<std::string> lastLine;
    /// When the exit was recorded (the supervisor's clock).
    platform::Clock::WallTime at;
    /// Looked for only for the exit codes 75 and 1.
    std::optional<DaemonLockFile::HeldMarker> lockHolder;
    /// The daemon's data folder, when the exit failed and its disk had next to no room left.
    std::optional<std::filesystem::path> fullDisk;

    friend bool operator==(const DaemonExitRecord&, const DaemonExitRecord&) = default;
};

} // namespace zentrova::app
