// The dashboard build and the live-session walk, each beside an anchor in this binary.
//
// dashboard: `MenuBarDashboardBuilder::build` (what runs at every change of the central model) with all
// 19 agent tools installed and 8 usage sections of 30 series points and 200 sessions each; the anchor is
// a plain copy of the same sections. Goal: under 0.5 ms.
// walk: `LiveSessionProbe::agents` over a 3,000-process table with 10 daemon children (each a shell
// with an agent two levels down); the anchor is a plain walk of the same subtrees over a
// std::multimap from parent to child. Goal: under 1 ms.
// Medians of five rounds of 200 runs each.

#include "app/Dashboard/LiveSessionProbe.hpp"
#include "app/Dashboard/MenuBarDashboardBuilder.hpp"
#include "bench/BenchTiming.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;

namespace {

constexpr int rounds = 5;
constexpr int runs = 200;

// Fixed rather than read from the clock, so each run sees the same input; the dates in
// benchSections are laid out around it.
const kit::UsageDate benchNow = kit::UsageDate{} + std::chrono::seconds(1798372800); // 2026-12-27 12:00 UTC

std::vector<kit::UsageAgentSection> benchSections() {
    const char* agents[] = {"claude", "codex", "dsh", "opencode", "hermes", "openclaw", "kimi", "qwen"};
    std::vector<kit::UsageAgentSection> sections;
    for (const char* agent : agents) {
        kit::UsageAgentSection section;
        section.agent = agent;
        section.status = kit::UsageAgentStatus::ok;
        kit::UsageTotalsV2 today;
        today.start = "2026-12-27";
        today.inputTokens = 1000;
        today.outputTokens = 200;
        today.cacheWriteTokens = 0;
        today.totalTokens = 5000;
        today.costUSD = 0.5;
        section.today = today;
        section.pricesAsOf = "2026-12-01";
        for (int d = 0; d < 30; ++d) {
            kit::UsageSeriesPoint point;
            char day[32];
            // December gives 27 of the 30 days, November the rest: d = 0 is 2026-12-01, d = 26 is
            // 2026-12-27, and d = 27 to 29 are 2026-11-01 to 2026-11-03. All are distinct and none
            // is later than benchNow.
            std::snprintf(day, sizeof day, "2026-%02d-%02d", d < 27 ? 12 : 11, d < 27 ? d + 1 : d - 26);
            point.start = day;
            point.freshTokens = 1000 + d;
            section.series.push_back(point);
        }
        for (int s = 0; s < 200; ++s) {
            kit::UsageSessionV2 session;
            session.ref = "s" + std::to_string(s);
            // s = 199 lies 1,393 minutes back, at 12:47 UTC on the 26th, so in UTC sessions 0 to
            // 102 fall on the 27th and the other 97 on the day before.
            session.lastActivityAt = benchNow - std::chrono::minutes(7 * s);
            section.sessions.push_back(session);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// Appends the ten root pids to children, which must come in empty to match the table. 2,970 filler
// rows and ten chains of three make up the 3,000 processes.
std::vector<LiveSessionProbe::Row> benchTable(std::vector<std::int64_t>& children) {
    std::vector<LiveSessionProbe::Row> table;
    // Pids below 20 hang from pid 1, which has no row; from 20 on the parent is half the pid, so
    // 20 and 21 sit under 10. A parent's pid is below its child's, so there are no cycles.
    for (std::int64_t pid = 2; pid <= 2971; ++pid)
        table.push_back(
            {pid, pid < 20 ? 1 : pid / 2, "/usr/lib/some/daemon --flag value " + std::to_string(pid)});
    for (std::int64_t i = 0; i < 10; ++i) {
        // Each chain takes three pids in a row: 5000 to 5002, then 5003 to 5005. They lie above
        // the filler's last pid, 2971, so no filler row joins a child's subtree.
        const std::int64_t child = 5000 + i * 3;
        children.push_back(child);
        table.push_back({child, 4999, "/bin/sh -c run"});
        table.push_back({child + 1, child, "/usr/bin/env node"});
        table.push_back({child + 2, child + 1, i % 2 ? "/opt/bin/codex --yolo" : "node /x/claude --resume"});
    }
    return table;
}

void BM_MenuBarDashboard(benchmark::State& state) {
    const auto sections = benchSections();
    DependencySnapshot dependencies;
    for (const auto agent : AgentCLIs::all())
        if (!AgentCLIs::isPrimary(agent)) // the six primary tools have fields of their own, set below
            dependencies.others[agent] = InstallationState::available("1");
    dependencies.claude = dependencies.codex = dependencies.dsh = dependencies.opencode =
        dependencies.hermes = dependencies.openclaw = InstallationState::available("1");
    const store::VisibilitySnapshot visibility;
    const std::set<std::string> live{"claude", "codex"};
    const PermissionSnapshot permissions;
    MenuBarDashboardInputs inputs;
    // The inputs hold pointers to the locals above, which therefore have to outlive the timed
    // calls and stay unchanged.
    inputs.sections = &sections;
    inputs.visibility = &visibility;
    inputs.dependencies = &dependencies;
    inputs.liveAgentIDs = &live;
    inputs.permissions = &permissions;
    inputs.usageInstalledAgentIDs = std::set<std::string>{"claude", "codex", "kimi"};
    const domain::AppCalendar calendar{"gregorian", "UTC"};

    std::vector<std::int64_t> children;
    const auto table = benchTable(children);

    // Iterations(1) below makes this body run once; the repetition happens inside bench::timed.
    // The time the library reports covers all four measurements together, so the counters hold the
    // figures to read.
    for (auto _ : state) {
        std::size_t rows = 0;
        const double build = bench::timed(rounds, runs, [&] {
            const auto data = MenuBarDashboardBuilder::build(inputs, benchNow, calendar);
            rows = data.agents.size();
            benchmark::DoNotOptimize(data);
        });
        // The copy is freed inside the lambda, so its release is timed too, as with the builder's
        // result above.
        const double copy = bench::timed(rounds, runs, [&] {
            auto copied = sections;
            benchmark::DoNotOptimize(copied);
        });
        std::set<std::string> found;
        const double walk = bench::timed(rounds, runs, [&] {
            found = LiveSessionProbe::agents(children, table);
            benchmark::DoNotOptimize(found);
        });
        // The map is rebuilt in each run, so its 3,000 insertions count towards the anchor.
        const double plain = bench::timed(rounds, runs, [&] {
            std::multimap<std::int64_t, const LiveSessionProbe::Row*> byParent;
            for (const auto& row : table)
                byParent.emplace(row.ppid, &row);
            std::size_t seen = 0;
            for (const auto child : children) {
                // Depth first without a visited set, which works because the table has no cycles.
                // Child 5000 leads to 5001 and then 5002, whose range is empty; ten children make
                // seen 30.
                std::vector<std::int64_t> stack{child};
                while (!stack.empty()) {
                    const auto pid = stack.back();
                    stack.pop_back();
                    ++seen;
                    auto [begin, end] = byParent.equal_range(pid);
                    for (auto it = begin; it != end; ++it)
                        stack.push_back(it->second->pid);
                }
            }
            benchmark::DoNotOptimize(seen);
        });
        std::printf("dashboard build (%zu rows, 8 sections x 30 points x 200 sessions): %.3f ms, copy of the "
                    "sections %.3f ms, ratio %.2f (goal < 0.5 ms)\n",
                    rows, build, copy, build / copy);
        std::printf("live-session walk (%zu processes, %zu children, %zu agents): %.3f ms, plain map walk "
                    "%.3f ms, ratio %.2f (goal < 1 ms)\n",
                    table.size(), children.size(), found.size(), walk, plain, walk / plain);
        state.counters["dashboard_ms"] = build;
        state.counters["dashboard_ratio"] = build / copy;
        state.counters["walk_ms"] = walk;
        state.counters["walk_ratio"] = walk / plain;
    }
}

} // namespace

BENCHMARK(BM_MenuBarDashboard)->Iterations(1)->Unit(benchmark::kMillisecond);
