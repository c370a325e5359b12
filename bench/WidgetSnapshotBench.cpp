// The widget and watch snapshots built from a large account: 5,000 sessions over 50 computers, 500
// pending approvals and 50 usage snapshots, beside the anchor of copying the same sessions and sorting
// them by time. Medians of five rounds of ten builds, in milliseconds; the widget snapshot is meant to
// take under 10 ms and the watch snapshot under 20 ms.

#include "bench/BenchTiming.hpp"
#include "widgets/WatchSnapshotBuilder.hpp"
#include "widgets/WidgetSnapshotBuilder.hpp"

#include <algorithm>
#include <cstdio>

namespace {

using namespace zentrova;

// Session and approval times and the builders' `now` all come from this one fixed instant, so ages
// and sort order are the same in each run. The real clock would change the work being timed.
constexpr std::int64_t benchNowMs = 1'773'144'000'000;

kit::SyncSnapshot benchAccount() {
    kit::SyncSnapshot sync;
    for (int m = 0; m < 50; ++m) {
        kit::MachineSummary machine;
        machine.id = "machine-" + std::to_string(m);
        machine.displayName = "Computer " + std::to_string(m);
        // Computers 0, 5, 10 and so on are offline, 10 of the 50, so the builders meet both
        // states.
        machine.isOnline = m % 5 != 0;
        machine.claudeAvailable = true;
        machine.codexAvailable = m % 2 == 0;
        machine.agentAvailability = std::map<std::string, bool>{{"kimi", m % 3 == 0}, {"gemini", true}};
        sync.machines.push_back(std::move(machine));
    }
    for (int i = 0; i < 5000; ++i) {
        kit::SessionSummary session;
        session.id = "session-" + std::to_string(i);
        // The remainder deals the sessions out evenly, 100 to each computer: session-52 lies on
        // machine-2.
        session.machineId = "machine-" + std::to_string(i % 50);
        session.agent = i % 2 ? kit::SyncAgent::claude : kit::SyncAgent::codex;
        session.active = i % 3 != 0;
        session.isThinking = i % 7 == 0;
        session.pendingApprovalCount = i % 10 == 0 ? 1 : 0;
        session.pendingQuestionCount = i % 17 == 0 ? 1 : 0;
        session.path = "/home/me/projects/project-" + std::to_string(i % 40);
        session.title = "Work on the parser, part " + std::to_string(i);
        session.lastAgentText = "Finished the step and ran the tests.";
        // The steps of 7,919 ms wrap at two hours, so the list is not in time order and the sort
        // has real work. Session 909 is 7,198,371 ms old, while session 910 wraps round to 6,290
        // ms. No two sessions share a time.
        session.updatedAt = benchNowMs - (i * 7919LL) % 7'200'000;
        session.createdAt = session.updatedAt - 3'600'000;
        sync.sessions.push_back(std::move(session));
    }
    for (int i = 0; i < 500; ++i) {
        kit::ApprovalSummary approval;
        approval.id = "approval-" + std::to_string(i);
        // Approval i belongs to session 10 * i + 1, from session-1 to session-4991. These numbers
        // are odd, so the sessions are Claude ones, which agrees with the agent set on the next
        // line.
        approval.sessionId = "session-" + std::to_string((i * 10) % 5000 + 1);
        approval.agent = kit::SyncAgent::claude;
        approval.tool = i % 4 ? "Bash" : "Edit";
        approval.argumentsSummary = "npm run build -- --watch=false " + std::to_string(i);
        approval.createdAt = benchNowMs - i * 1000LL;
        sync.approvals.push_back(std::move(approval));
    }
    return sync;
}

// Two agents on 50 computers with seven points each make 700 series points. Only the widget build
// is given them.
std::vector<kit::UsageMachineSnapshot> benchUsage() {
    std::vector<kit::UsageMachineSnapshot> usage;
    for (int m = 0; m < 50; ++m) {
        kit::UsageMachineSnapshot snapshot;
        snapshot.machineId = "machine-" + std::to_string(m);
        for (const char* agent : {"claude", "codex"}) {
            kit::UsageAgentSection section;
            section.agent = agent;
            section.status = kit::UsageAgentStatus::ok;
            section.today = kit::UsageTotalsV2{};
            section.today->totalTokens = 12'000 + m;
            section.today->costUSD = 0.25;
            for (int d = 0; d < 7; ++d) {
                kit::UsageSeriesPoint point;
                point.start = "2026-03-0" + std::to_string(4 + d);
                point.totalTokens = 1000 * d;
                section.series.push_back(point);
            }
            snapshot.snapshot.agents.push_back(std::move(section));
        }
        usage.push_back(std::move(snapshot));
    }
    return usage;
}

// The limit is both the threshold of the verdict and the number printed after it, so the line
// shows the goal it was judged by.
void benchReport(const char* name, double project, double anchor, double limit) {
    std::printf("%-38s %8.3f ms   anchor %7.3f ms   ratio %6.2f   %s %.0f ms\n", name, project, anchor,
                project / anchor, project < limit ? "under" : "OVER", limit);
}

} // namespace

int main() {
    const auto sync = benchAccount();
    const auto usage = benchUsage();
    const auto now = watch::WatchTime(std::chrono::milliseconds(benchNowMs));
    // Each timed body adds something it read from its result, so the compiler cannot drop the work
    // as unused. The sum also sets the exit code at the end.
    std::size_t sink = 0;
    const double anchor = bench::timed(5, 10, [&] {
        auto copy = sync.sessions;
        // Newest first. The copy is made inside the timed body because the sort changes it: a
        // second run on the same vector would find it already sorted.
        std::stable_sort(copy.begin(), copy.end(),
                         [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
        sink += copy.front().id.size();
    });
    const double widget = bench::timed(5, 10, [&] {
        const auto snapshot = widgets::WidgetSnapshotBuilder::build(
            sync, usage, {}, now, std::nullopt, std::nullopt, std::nullopt, std::string("UTC"));
        sink += snapshot.sessions.size();
    });
    // Inside the call, `watch::` still means the namespace although this variable has the same
    // name, because a name before `::` is looked up among namespaces and types only.
    const double watch = bench::timed(5, 10, [&] {
        const auto snapshot = widgets::WatchSnapshotBuilder::build(
            sync, "account", {}, {}, {}, watch::WatchVoicePreference::recent(), std::nullopt, now);
        sink += snapshot.sessions.size();
    });
    std::printf("widget and watch snapshots of 5,000 sessions, 500 approvals, 50 usage snapshots (median of "
                "5 x 10)\n");
    benchReport("widget snapshot", widget, anchor, 10);
    benchReport("watch snapshot", watch, anchor, 20);
    return sink == 0 ? 1 : 0;
}
