#pragma once
// Which agents have a session that the daemon runs right now: the daemon lists the processes it
// started for sessions (its children), and each child's process subtree is searched for the first
// command line that names an agent tool.

#include "app/MCP/McpDaemonControlClient.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct LiveSessionProbe {
    /// One process: its pid, its parent's pid and its arguments joined by spaces.
    struct Row {
        std::int64_t pid = 0;
        std::int64_t ppid = 0;
        std::string command;
        friend bool operator==(const Row&, const Row&) = default;
    };

    /// The agents of the daemon's children; empty when the daemon cannot be asked or lists no child.
    /// The process table is read (`table`, else `processTable`) on the blocking pool, and only when
    /// there is a child to look for.
    static platform::Async<std::set<std::string>> liveAgents(mcp::McpDaemonControlClient client,
                                                             std::function<std::vector<Row>()> table = {});
    /// The pids of the "children" of a "list" reply, in order: integers, or numbers without a fraction.
    /// A pid of 1 or below is no child of the daemon (walking from it would take in every process of
    /// the computer) and is skipped.
    static std::vector<std::int64_t> childPIDs(const mcp::JSONValue& reply);
    /// Every process that can be seen, in pid order (from /proc; no program runs).
    static std::vector<Row> processTable();
    /// For each pid, the first agent named by the command lines of its subtree, walked depth first
    /// from the process itself with the last-listed child first; a pid met twice ends that walk.
    static std::set<std::string> agents(const std::vector<std::int64_t>& pids, const std::vector<Row>& table);
};

} // namespace zentrova::app
