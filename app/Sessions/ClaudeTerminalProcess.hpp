#pragma once
// One agent process seen in a terminal: its terminal by short name ("pts/3"), its command line and,
// when it could be read, its working directory.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct ClaudeTerminalProcess {
    std::int32_t pid = 0;
    std::string tty;
    std::string command;
    std::optional<std::string> cwd;
    /// Started through the application's or the daemon's wrapper.
    bool viaPelto = false;

    friend bool operator==(const ClaudeTerminalProcess&, const ClaudeTerminalProcess&) = default;
};

} // namespace zentrova::app
