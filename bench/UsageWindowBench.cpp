// The usage page's tree at the largest snapshot of bench_UsagePanelData (eight agents, each with 50
// sessions, 20 models, 14 day points and 3 quota windows): the page asks for its panel data and
// builds and resolves its view tree, as it does on every change. Its anchor is
// `UsagePanelDataBuilder::make` of the same snapshot alone, in the same binary. Rounds are
// interleaved; the table shows medians of five rounds.

#include "app/UI/UsagePanelWindowModel.hpp"
#include "app/UI/UsageUsagePage.hpp"
#include "app/UI/UsageWindowSource.hpp"
#include "bench/BenchTiming.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zentrova;
using namespace zentrova::kit;
using namespace std::chrono_literals;

constexpr int rounds = 5;
constexpr int runs = 100;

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

const std::vector<std::string>& benchAgents() {
    static const std::vector<std::string> agents(UsageAgentID::connectable.begin(),
                                                 UsageAgentID::connectable.end());
    return agents;
}

UsagePanelData panelOf(const UsageSnapshotV2& snapshot, UsageSpendPeriod period) {
    return UsagePanelDataBuilder::make(snapshot, benchAgents(), std::nullopt, now,
                                       domain::AppCalendar{"gregorian", "Asia/Shanghai"}, UsageRange::seven,
                                       std::string("claude"), std::string("bench"),
                                       UsageMenuBarTextMode::tightest, period);
}

/// The central model as the window sees it: panel data built from the snapshot at every request.
class BenchUsageSource final : public app::UsageWindowSource {
public:
    explicit BenchUsageSource(UsageSnapshotV2 snapshot)
        : snapshot_(std::move(snapshot)) {}
    UsagePanelData usagePanelData(UsageSpendPeriod period,
                                  std::chrono::system_clock::time_point) const override {
        return panelOf(snapshot_, period);
    }
    void refreshUsageNow() override {}
    std::string menuBarComputerName() const override { return "bench"; }
    bool hasUsageCollector() const override { return true; }
    std::optional<UsageSnapshotV2> lastUsageSnapshot() const override { return snapshot_; }
    bool usageReportingEnabled() const override { return true; }
    void setUsageReportingEnabled(bool) override {}
    bool showUsageProjectNames() const override { return true; }
    void setShowUsageProjectNames(bool) override {}
    void setUsageAgentEnabled(const std::string&, bool) override {}
    bool isUsageQuotaSourceEnabled(const std::string&) const override { return true; }
    void deleteLocalUsageData() override {}
    platform::DefaultsStore& defaults() const override { return defaults_; }
    std::shared_ptr<db::KXDB> accountDatabase() const override { return nullptr; }
    std::string machineID() const override { return "bench-machine"; }

private:
    UsageSnapshotV2 snapshot_;
    mutable platform::InMemoryDefaultsStore defaults_;
};

std::size_t nodeCount(const ui::Node& node) {
    std::size_t count = 1;
    for (const auto& child : node.children())
        count += nodeCount(child);
    return count;
}

} // namespace

int main() {
    const auto snapshot = largest();
    platform::MainQueue queue;
    BenchUsageSource source(snapshot);
    auto model = app::UsagePanelWindowModel::make({&source, queue.executor()});
    model->setSpendPeriod(UsageSpendPeriod::week);
    const app::UsageUsagePage page{model};
    const ui::Environment environment;
    std::size_t sink = 0;
    std::vector<double> anchor, tree;
    for (int round = 0; round < rounds; ++round) {
        anchor.push_back(
            bench::timed(1, runs, [&] { sink += panelOf(snapshot, UsageSpendPeriod::week).spend.size(); }));
        tree.push_back(
            bench::timed(1, runs, [&] { sink += nodeCount(ui::Node(page).resolved(environment)); }));
    }
    std::printf(
        "Usage page tree; 8 agents x (50 sessions, 20 models, 14 days, 3 windows); medians of %d rounds "
        "of %d calls\n",
        rounds, runs);
    std::printf("%-56s %10s %14s\n", "case", "ms", "x anchor time");
    const double a = bench::median(anchor);
    const double t = bench::median(tree);
    std::printf("%-56s %10.4f %14.2f\n", "UsagePanelDataBuilder::make (anchor)", a, 1.0);
    std::printf("%-56s %10.4f %14.2f\n", "usage page: data request, tree built and resolved", t, t / a);
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
