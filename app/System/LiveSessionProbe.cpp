#include "app/System/LiveSessionProbe.hpp"

#include "app/Agents/AgentCLI.hpp"
#include "platform/runtime/Runtime.hpp"

#include <filesystem>
#include <map>
#include <memory>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

namespace {

std::optional<std::string> agentNamed(const std::string& argument) {
    const auto name = std::filesystem::path(argument).filename().string();
    for (AgentCLI agent : AgentCLIs::all())
        for (const auto& binary : AgentCLIs::binaryNames(agent))
            if (binary == name)
                return AgentCLIs::rawValue(agent);
    return std::nullopt;
}

} // namespace

std::set<std::string> LiveSessionProbe::agentsOf(const std::vector<std::int32_t>& sessionPids,
                                                 const std::vector<platform::ProcessEntry>& table) {
    std::multimap<std::int32_t, const platform::ProcessEntry*> byParent;
    std::map<std::int32_t, const platform::ProcessEntry*> byPid;
    for (const auto& entry : table) {
        byParent.emplace(entry.parentPid, &entry);
        byPid.emplace(entry.pid, &entry);
    }
    std::set<std::string> agents;
    std::set<std::int32_t> seen;
    std::vector<std::int32_t> pending(sessionPids.begin(), sessionPids.end());
    while (!pending.empty()) {
        const auto pid = pending.back();
        pending.pop_back();
        if (pid <= 0 || !seen.insert(pid).second)
            continue;
        if (auto found = byPid.find(pid); found != byPid.end()) {
            const auto& arguments = found->second->arguments;
            for (std::size_t i = 0; i < arguments.size() && i < 2; ++i)
                if (auto agent = agentNamed(arguments[i])) {
                    agents.insert(*agent);
                    break;
                }
        }
        auto [begin, end] = byParent.equal_range(pid);
        for (auto it = begin; it != end; ++it)
            pending.push_back(it->second->pid);
    }
    return agents;
}

Async<std::set<std::string>> LiveSessionProbe::liveAgents(mcp::McpDaemonControlClient client) {
    std::vector<std::int32_t> pids;
    try {
        auto calling = client.call("list", mcp::JSONValue(mcp::JSONValue::Object{}));
        auto reply = co_await std::move(calling);
        if (const auto* children = reply["children"]; children && children->arrayValue())
            for (const auto& child : *children->arrayValue())
                if (const auto* pid = child["pid"])
                    if (auto number = pid->wholeNumber(); number && *number > 0 && *number <= INT32_MAX)
                        pids.push_back(static_cast<std::int32_t>(*number));
    } catch (const std::exception&) {
        co_return std::set<std::string>{};
    }
    if (pids.empty())
        co_return std::set<std::string>{};
    auto table = std::make_shared<std::vector<platform::ProcessEntry>>();
    std::function<void()> read = [table] { *table = platform::ProcessTable::snapshot(); };
    co_await platform::Runtime::runBlocking(std::move(read));
    co_return agentsOf(pids, *table);
}

} // namespace zentrova::app
