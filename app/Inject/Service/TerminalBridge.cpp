#include "app/Inject/Service/TerminalBridge.hpp"

#include "app/Sessions/TerminalProcessParsing.hpp"

#include <deque>
#include <map>
#include <set>

namespace zentrova::app {

std::optional<std::string> TerminalBridge::resumeId(std::string_view command) {
    return TerminalProcessParsing::resumeId(command);
}

std::vector<TerminalBridgeScanItem>
TerminalBridge::match(const std::vector<HandoffDaemonSession>& daemon,
                      const std::vector<ProcessTableRow>& table,
                      const std::vector<ClaudeTerminalProcess>& claude,
                      const std::optional<std::vector<ClaudeRegistryEntry>>& registry) {
    std::map<std::int64_t, std::vector<std::int64_t>> children;
    for (const auto& row : table)
        children[row.ppid].push_back(row.pid);
    std::map<std::int64_t, const ClaudeTerminalProcess*> agents;
    for (const auto& process : claude)
        agents.try_emplace(process.pid, &process);

    std::vector<TerminalBridgeScanItem> items;
    for (const auto& session : daemon) {
        auto first = children.find(session.pid);
        if (first == children.end() || first->second.empty())
            continue;
        std::deque<std::int64_t> queue(first->second.begin(), first->second.end());
        std::set<std::int64_t> seen;
        const ClaudeTerminalProcess* found = nullptr;
        while (!queue.empty()) {
            std::int64_t pid = queue.front();
            queue.pop_front();
            if (!seen.insert(pid).second)
                continue;
            if (auto agent = agents.find(pid); agent != agents.end()) {
                found = agent->second;
                break;
            }
            if (auto next = children.find(pid); next != children.end())
                queue.insert(queue.end(), next->second.begin(), next->second.end());
        }
        if (found == nullptr || !found->cwd)
            continue;
        std::optional<std::string> agentSessionId;
        if (registry)
            for (const auto& entry : *registry)
                if (entry.pid == found->pid) {
                    agentSessionId = entry.sessionId;
                    break;
                }
        if (!agentSessionId)
            agentSessionId = resumeId(found->command);
        if (!agentSessionId)
            continue;
        items.push_back(
            {session.sessionId, *agentSessionId, *found->cwd, found->pid, found->tty, "claude", false});
    }
    return items;
}

std::vector<TerminalBridgeScanItem>
TerminalBridge::nativeItems(const std::vector<HandoffDaemonSession>& daemon,
                            const std::vector<ProcessTableRow>& table,
                            const std::function<std::optional<std::string>(std::int64_t)>& cwdOf) {
    std::map<std::int64_t, const ProcessTableRow*> rows;
    for (const auto& row : table)
        rows.try_emplace(row.pid, &row);
    std::vector<TerminalBridgeScanItem> items;
    for (const auto& session : daemon) {
        if (!session.nativeAgent || !session.nativeSessionId || !session.nativeInputMode ||
            *session.nativeInputMode != "terminal-inject")
            continue;
        auto row = rows.find(session.pid);
        if (row == rows.end() || !TerminalProcessParsing::isTerminalName(row->second->tty, false))
            continue;
        auto cwd = cwdOf(session.pid);
        if (!cwd)
            continue;
        items.push_back({session.sessionId, *session.nativeSessionId, *cwd, session.pid, row->second->tty,
                         *session.nativeAgent, true});
    }
    return items;
}

} // namespace zentrova::app
