#include "app/System/LiveSessionProbe.hpp"

#include "app/UI/MenuBarDashboardData.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"

#include <memory>
#include <unordered_map>
#include <unordered_set>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

std::vector<std::int64_t> LiveSessionProbe::childPIDs(const mcp::JSONValue& reply) {
    std::vector<std::int64_t> pids;
    const auto* children = reply["children"];
    if (!children || !children->arrayValue())
        return pids;
    for (const auto& child : *children->arrayValue()) {
        const auto* pid = child["pid"];
        if (!pid)
            continue;
        if (const auto number = pid->wholeNumber(); number && *number > 1)
            pids.push_back(*number);
    }
    return pids;
}

std::vector<LiveSessionProbe::Row> LiveSessionProbe::processTable() {
    std::vector<Row> rows;
    for (const auto& entry : platform::ProcessTable::snapshot())
        rows.push_back({entry.pid, entry.parentPid, entry.commandLine()});
    return rows;
}

std::set<std::string> LiveSessionProbe::agents(const std::vector<std::int64_t>& pids,
                                               const std::vector<Row>& table) {
    // Rows by pid and by parent, each in table order: the walk's order without a scan per process.
    std::unordered_map<std::int64_t, std::vector<const Row*>> byPid;
    std::unordered_map<std::int64_t, std::vector<const Row*>> byParent;
    byPid.reserve(table.size());
    byParent.reserve(table.size());
    for (const auto& row : table) {
        byPid[row.pid].push_back(&row);
        byParent[row.ppid].push_back(&row);
    }
    std::set<std::string> found;
    std::vector<std::string> commands;
    std::vector<std::int64_t> stack;
    std::unordered_set<std::int64_t> visited;
    for (const auto pid : pids) {
        commands.clear();
        visited.clear();
        stack.assign(1, pid);
        while (!stack.empty()) {
            const auto current = stack.back();
            stack.pop_back();
            if (!visited.insert(current).second)
                break;
            if (const auto rows = byPid.find(current); rows != byPid.end())
                for (const auto* row : rows->second)
                    commands.push_back(row->command);
            if (const auto children = byParent.find(current); children != byParent.end())
                for (const auto* row : children->second)
                    stack.push_back(row->pid);
        }
        if (auto agent = MenuBarAggregator::agentID(commands))
            found.insert(std::move(*agent));
    }
    return found;
}

Async<std::set<std::string>> LiveSessionProbe::liveAgents(mcp::McpDaemonControlClient client,
                                                          std::function<std::vector<Row>()> table) {
    std::vector<std::int64_t> pids;
    try {
        auto calling = client.call("list", mcp::JSONValue(mcp::JSONValue::Object{}));
        pids = childPIDs(co_await std::move(calling));
    } catch (const std::exception&) {
        co_return std::set<std::string>{};
    }
    if (pids.empty())
        co_return std::set<std::string>{};
    auto result = std::make_shared<std::set<std::string>>();
    auto reader =
        table ? std::move(table) : std::function<std::vector<Row>()>(&LiveSessionProbe::processTable);
    std::function<void()> walk = [result, reader, pids] { *result = agents(pids, reader()); };
    co_await platform::Runtime::runBlocking(std::move(walk));
    co_return std::move(*result);
}

} // namespace zentrova::app
