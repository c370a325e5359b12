// The usage panel at its largest snapshot: eight agents, each with 50 sessions, 20 models, 14 day
// points and 3 quota windows. `UsagePanelDataBuilder::make` is measured beside its anchor, a deep copy
// of the same snapshot (the builder keeps a copy of every reported section in its rows); the alert
// evaluation beside its anchor, the normalisation it starts with. Rounds are interleaved; the table
// shows medians of five rounds.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageAlertEvaluator.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace zentrova::kit;
using namespace std::chrono_literals;

constexpr int rounds = 5;
constexpr int repeats = 200;

// Noon of 7 March 2026 in Shanghai.
const auto now = UsageDate(std::chrono::seconds(1772856000));

std::string day(int d) {
    return std::string("2026-0") + (d <= 7 ? "3-0" + std::to_string(d) : "2-" + std::to_string(14 + d));
}

UsageSnapshotV2 largest() {
    UsageSnapshotV2 s;
    s.machineId = "bench-machine";
    s.collectedAt = now - 2min;
    s.timeZone = "Asia/Shanghai";
    for (auto agent : UsageAgentID::connectable) {
        UsageAgentSection section;
        section.agent = std::string(agent);
        section.status = UsageAgentStatus::ok;
        section.observedAt = now - 1min;
        section.source = UsageSource{UsageSourceKind::localLog, std::string("reader"), std::nullopt,
                                     std::nullopt, std::nullopt};
        section.today = UsageTotalsV2{std::string("2026-03-07"), 10, 20, 30, 40, 0, 100, 3, 0.25, false};
        section.week = UsageTotalsV2{std::string("2026-03-01"), 100, 200, 300, 400, 0, 1000, 30, 2.5, false};
        section.pricesAsOf = "2026-03-01";
        for (int d = 1; d <= 14; ++d)
            section.series.push_back({"day", day(d), 1000 + d, 500 + d, d});
        for (int m = 0; m < 20; ++m)
            section.models.push_back(
                {"model-" + std::to_string(m), std::string("vendor"), 100 + m, 1, 10, 20, 30, 40, 0.5});
        for (int i = 0; i < 50; ++i)
            section.sessions.push_back({"ref" + std::to_string(i), std::string("0123456789ab"),
                                        "project " + std::to_string(i % 7), now - std::chrono::minutes(7 * i),
                                        100 + i, 2, true});
        const std::pair<const char*, std::int64_t> windows[] = {
            {".five_hour", 300}, {".seven_day", 10080}, {".seven_day_opus", 10080}};
        for (const auto& [suffix, minutes] : windows) {
            UsageQuotaWindow w;
            w.id = section.agent + suffix;
            w.usedPercent = 85;
            w.windowMinutes = minutes;
            w.resetsAt = now + 2h;
            w.observedAt = now - 1min;
            w.source = UsageSource{UsageSourceKind::officialClient};
            section.windows.push_back(w);
        }
        s.agents.push_back(std::move(section));
    }
    return s;
}

/// Milliseconds per call.
double timeRound(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           repeats;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    const auto snapshot = largest();
    const std::vector<std::string> agents(UsageAgentID::connectable.begin(), UsageAgentID::connectable.end());
    const zentrova::domain::AppCalendar calendar{"gregorian", "Asia/Shanghai"};
    const UsageAlertEvaluator evaluator{
        UsageAlertSettings{true, true, 1.0, {{"claude", 0.1}, {"codex", 0.1}}}, calendar};
    std::size_t sink = 0;
    std::vector<double> copyAnchor, make, normalizeAnchor, evaluate;
    for (int round = 0; round < rounds; ++round) {
        copyAnchor.push_back(timeRound([&] {
            auto copy = snapshot;
            sink += copy.agents.size();
        }));
        make.push_back(timeRound([&] {
            auto data = UsagePanelDataBuilder::make(snapshot, agents, std::nullopt, now, calendar,
                                                    UsageRange::fourteen, std::string("claude"), std::nullopt,
                                                    UsageMenuBarTextMode::tightest, UsageSpendPeriod::month);
            sink += data.agents.size() + data.sessions.size();
        }));
        normalizeAnchor.push_back(timeRound([&] { sink += snapshot.normalized().agents.size(); }));
        evaluate.push_back(timeRound([&] {
            UsageAlertState state;
            sink += evaluator.evaluate(snapshot, now, state).size();
        }));
    }
    std::printf(
        "Usage panel data; 8 agents x (50 sessions, 20 models, 14 days, 3 windows); medians of %d rounds "
        "of %d calls\n",
        rounds, repeats);
    std::printf("%-48s %10s %14s\n", "case", "ms", "x anchor time");
    const double ca = median(copyAnchor);
    const double na = median(normalizeAnchor);
    std::printf("%-48s %10.4f %14.2f\n", "deep copy of the snapshot (anchor)", ca, 1.0);
    std::printf("%-48s %10.4f %14.2f\n", "UsagePanelDataBuilder::make", median(make), median(make) / ca);
    std::printf("%-48s %10.4f %14.2f\n", "normalized() of the snapshot (anchor)", na, 1.0);
    std::printf("%-48s %10.4f %14.2f\n", "UsageAlertEvaluator::evaluate", median(evaluate),
                median(evaluate) / na);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
