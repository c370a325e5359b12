#pragma once
// Which agents have a session that the daemon runs right now: the daemon lists its session
// processes, and each process tree is matched against the agent tools' executable names.

#include "app/MCP/McpDaemonControlClient.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Async.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

struct LiveSessionProbe {
    /// The ids of the agents whose daemon sessions run; empty when the daemon cannot be asked, lists
    /// no session or no pid. The process table is read on the blocking pool.
    static platform::Async<std::set<std::string>> liveAgents(mcp::McpDaemonControlClient client);
    /// The agents among the processes of `sessionPids` and their descendants in `table`: a process
    /// counts for the tool whose executable name is the base name of its first or second argument
    /// (an interpreter runs the tool's script as its second).
    static std::set<std::string> agentsOf(const std::vector<std::int32_t>& sessionPids,
                                          const std::vector<platform::ProcessEntry>& table);
};

} // namespace zentrova::app
