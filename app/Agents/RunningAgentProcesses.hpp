#pragma once
// The command lines of the running processes, for agents that run from a folder on no search list;
// cached for 15 seconds.

#include "platform/runtime/Clock.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct RunningAgentProcesses {
    using Reader = std::function<std::optional<std::string>()>;
    static constexpr std::chrono::seconds lifetime{15};

    /// One command line per process, as ps prints them with "-axww -o args=" (from the process table).
    static std::optional<std::string> readProcessList();
    static std::vector<std::string>
    commandLines(platform::Clock::WallTime now = std::chrono::system_clock::now(), const Reader& reader = {});
    /// The absolute paths in `lines` whose file name is one of `binaries`, first seen first.
    static std::vector<std::string> executablePaths(const std::vector<std::string>& binaries,
                                                    const std::vector<std::string>& lines);
    /// `executablePaths` over the current cached listing, whose words are split once per listing.
    static std::vector<std::string>
    candidates(const std::vector<std::string>& binaries,
               platform::Clock::WallTime now = std::chrono::system_clock::now());
    /// A path seen in another process's command line may be anyone's: it is taken only when the file
    /// belongs to the user or root, is not writable by others, and no folder above it (as written or
    /// resolved) is writable by others without the sticky bit.
    static bool isTrustworthy(const std::string& path);
    static void invalidate();
};

} // namespace zentrova::app
