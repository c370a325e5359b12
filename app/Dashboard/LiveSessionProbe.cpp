/*
 * Finds the agents at work below the daemon's child processes. The daemon's reply gives the
 * starting pids, a process table gives the parent links, and a walk down from each pid gathers
 * command lines for MenuBarAggregator to name an agent from. The daemon is asked first, so that
 * with no child the table is not read; reading and walking then run together on a blocking worker.
 */
#include "app/Dashboard/LiveSessionProbe.hpp"

#include "app/Dashboard/MenuBarDashboardData.hpp"
#include "platform/process/ProcessTable.hpp"
#include "platform/runtime/Runtime.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using platform::Async;

std::vector<std::int64_t> LiveSessionProbe::childPIDs(const mcp::JSONValue& reply) {
    std::vector<std::int64_t> pids;
    const auto* children = reply["children"];
    // A reply without a children array counts as one that lists no child.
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

// With rows 10, 11 and 12 (both children of 10) and 13 (child of 11), the walk from 10 gathers the
// commands of 10, 12, 11, 13. Agents found from several pids merge in the set.
std::set<std::string> LiveSessionProbe::agents(const std::vector<std::int64_t>& pids,
                                               const std::vector<Row>& table) {
    // The rows ordered by pid and by parent (stable, so rows with the same key keep table order): the
    // walk's order without a scan of the table per process, and two allocations for the whole table.
    std::vector<std::uint32_t> byPid(table.size());
    for (std::uint32_t i = 0; i < byPid.size(); ++i)
        byPid[i] = i;
    auto byParent = byPid;
    std::stable_sort(byPid.begin(), byPid.end(),
                     [&table](std::uint32_t a, std::uint32_t b) { return table[a].pid < table[b].pid; });
    std::stable_sort(byParent.begin(), byParent.end(),
                     [&table](std::uint32_t a, std::uint32_t b) { return table[a].ppid < table[b].ppid; });
    // Two binary searches give the run of rows whose field equals the key, so the order passed in
    // must be sorted by that same field. With parents 1, 10, 10, 11, key 10 gives positions 1 and
    // 2; an absent key gives an empty run.
    auto rowsWith = [&table](const std::vector<std::uint32_t>& order, std::int64_t key, auto field) {
        const auto first = std::partition_point(order.begin(), order.end(),
                                                [&](std::uint32_t i) { return field(table[i]) < key; });
        const auto last =
            std::partition_point(first, order.end(), [&](std::uint32_t i) { return field(table[i]) == key; });
        return std::pair{first, last};
    };
    const auto pidOf = [](const Row& row) { return row.pid; };
    const auto parentOf = [](const Row& row) { return row.ppid; };

    std::set<std::string> found;
    std::vector<std::string> commands;
    std::vector<std::int64_t> stack;
    std::unordered_set<std::int64_t> visited;
    for (const auto pid : pids) {
        commands.clear();
        // Cleared for each starting pid, so a subtree already walked from another pid is still
        // searched in full.
        visited.clear();
        stack.assign(1, pid);
        while (!stack.empty()) {
            const auto current = stack.back();
            stack.pop_back();
            // Guards against loops in the table: a row that is its own parent would otherwise be
            // pushed forever. The commands gathered so far still count.
            if (!visited.insert(current).second)
                break;
            for (auto [it, end] = rowsWith(byPid, current, pidOf); it != end; ++it)
                commands.push_back(table[*it].command);
            for (auto [it, end] = rowsWith(byParent, current, parentOf); it != end; ++it)
                stack.push_back(table[*it].pid);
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
        // A failed call or an unreadable reply looks the same to the caller as no live agent.
        co_return std::set<std::string>{};
    }
    if (pids.empty())
        co_return std::set<std::string>{};
    auto result = std::make_shared<std::set<std::string>>();
    auto reader =
        table ? std::move(table) : std::function<std::vector<Row>()>(&LiveSessionProbe::processTable);
    // The walk owns its reader and pids and shares the result, so nothing in it refers to this
    // coroutine's frame.
    std::function<void()> walk = [result, reader, pids] { *result = agents(pids, reader()); };
    co_await platform::Runtime::runBlocking(std::move(walk));
    co_return std::move(*result);
}

} // namespace zentrova::app
