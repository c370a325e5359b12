#pragma once
// One daemon session found driving a terminal agent process.

#include <cstdint>
#include <string>

namespace zentrova::app {

struct TerminalBridgeScanItem {
    std::string peltoSessionId;
    std::string agentSessionId;
    std::string cwd;
    std::int64_t pid = 0;
    /// The process's terminal as the process table names it ("pts/3").
    std::string tty;
    std::string agent;
    /// True for a native session the daemon runs itself in a terminal.
    bool daemonOwned = false;

    friend bool operator==(const TerminalBridgeScanItem&, const TerminalBridgeScanItem&) = default;
};

} // namespace zentrova::app
