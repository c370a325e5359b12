#pragma once
// Starts the application again after it quits: a small detached shell waits until this process is
// gone, checking every 0.1 s, and then replaces itself with the executable; when the process is still
// there at the time limit it ends without starting anything.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct AppRelauncher {
    /// $0 the executable, $1 the pid, $2 the number of checks.
    static constexpr const char* script = "i=0\n"
                                          "while kill -0 \"$1\" 2>/dev/null; do\n"
                                          "  i=$((i+1))\n"
                                          "  [ \"$i\" -ge \"$2\" ] && exit 0\n"
                                          "  sleep 0.1\n"
                                          "done\n"
                                          "exec \"$0\"";
    static constexpr std::chrono::milliseconds checkInterval{100};

    struct Command {
        std::string executable;
        /// After the program's own name, which is the executable's path.
        std::vector<std::string> arguments;
    };

    /// "/bin/sh" with "-c", the script, `appPath`, `pid` and the number of checks in `timeout`.
    static Command command(const std::string& appPath, std::int32_t pid, std::chrono::milliseconds timeout);
    /// Starts the command in a session of its own with standard streams on /dev/null and this
    /// process's environment; it is reaped on the runtime's reactor when it ends. Its pid, or nothing
    /// when it could not start.
    static std::optional<std::int32_t> spawnDetached(const std::string& executable,
                                                     const std::vector<std::string>& arguments);
};

} // namespace zentrova::app
