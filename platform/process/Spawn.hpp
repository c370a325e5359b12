#pragma once
// The one place that spawns a child: standard input on /dev/null (or a given descriptor), chosen descriptors
// for its output streams, every other descriptor closed, signals reset, optionally a process group of its
// own and a nice value it has from its first instruction.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zentrova::platform {

struct SpawnRequest {
    std::string executablePath; ///< also argument zero; no PATH search
    std::vector<std::string> arguments;
    /// Exactly the child's environment; none: ours is inherited.
    std::optional<std::map<std::string, std::string>> environment;
    int standardOutput = -1; ///< duplicated onto 1 when >= 0
    int standardError = -1;  ///< duplicated onto 2 when >= 0
    bool newProcessGroup = true;
    int standardInput = -1; ///< duplicated onto 0 when >= 0; else /dev/null
    /// A session of its own (and so a process group of its own, whatever `newProcessGroup` says).
    bool newSession = false;
    /// The child's nice value from the start, before it runs anything; none: the caller's. A value this
    /// process may not take (one below the caller's, without the privilege) leaves the caller's.
    std::optional<int> niceness = std::nullopt;
};

/// Spawns the child and stores its pid; returns 0 or the spawn's error number (also the exec's, such as
/// ENOENT for a missing program). Blocks until the child has exec'd or failed to.
int spawnChild(const SpawnRequest& request, pid_t& pid);

/// `name` as the shell would find it: a name with a slash as it is, else the first executable file of
/// that name in the folders of `searchPath` (colon-separated, empty entries skipped). Nothing when it
/// is not found or not executable.
std::optional<std::string> findExecutable(const std::string& name, std::string_view searchPath);

} // namespace zentrova::platform
