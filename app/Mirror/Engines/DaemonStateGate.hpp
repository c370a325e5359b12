#pragma once
// Whether the Claude Code engine may start mirroring new sessions: at once while the daemon runs and
// beats (its owner-daemon.json is fresh and its process alive), otherwise after a grace period from
// the engine's start, by which time a running daemon has published its claims.

#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zentrova::app {

struct DaemonStateGate {
    using WallTime = std::chrono::system_clock::time_point;
    static constexpr std::string_view fileName = "owner-daemon.json";
    /// How far the daemon's heartbeat may lie from now, either way.
    static constexpr std::chrono::seconds heartbeatTolerance{30};

    /// owner-daemon.json.
    struct File {
        std::int64_t version = 2;
        std::int32_t pid = 0;
        double heartbeatMs = 0;
        std::vector<std::string> ids;
        /// Strict: every key is required; throws platform::JsonError.
        static File decode(const platform::Json& json);
    };

    std::filesystem::path stateDirectory;
    std::chrono::duration<double> grace{60.0};
    std::function<bool(std::int32_t)> alive = isAlive;

    bool isOpen(WallTime now, WallTime engineStartedAt) const;

    /// Signal 0 reaches the process, or is refused only because it belongs to another user. A pid of
    /// 0 or below names a process group, never the daemon: dead.
    static bool isAlive(std::int32_t pid);
};

} // namespace zentrova::app
