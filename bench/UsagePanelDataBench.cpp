// The usage panel at its largest snapshot: eight agents, each with 50 sessions, 20 models, 14 day
// points and 3 quota windows. `UsagePanelDataBuilder::make` is measured beside its anchor, a deep copy
// of the same snapshot (the builder keeps a copy of every reported section in its rows); the alert
// evaluation beside its anchor, the normalisation it starts with. Rounds are interleaved; the table
// shows medians of five rounds.

#include "bench/LargestUsageSnapshot.hpp"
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

using zentrova::bench::largest;
using zentrova::bench::now;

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
