// The usage page's tree at the largest snapshot of bench_UsagePanelData (eight agents, each with 50
// sessions, 20 models, 14 day points and 3 quota windows): the page asks for its panel data and
// builds and resolves its view tree, as it does on every change. Its anchor is
// `UsagePanelDataBuilder::make` of the same snapshot alone, in the same binary. Rounds are
// interleaved; the table shows medians of five rounds.

#include "app/UI/Usage/UsagePanelWindowModel.hpp"
#include "app/UI/Usage/UsageUsagePage.hpp"
#include "app/UI/Usage/UsageWindowSource.hpp"
#include "bench/BenchTiming.hpp"
#include "bench/LargestUsageSnapshot.hpp"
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

// An odd number of rounds gives the medians a true middle value.
constexpr int rounds = 5;
constexpr int runs = 100;

using zentrova::bench::largest;
using zentrova::bench::now;

// Built on the first call and shared afterwards, so later panel builds do not pay for turning the
// ids into strings.
const std::vector<std::string>& benchAgents() {
    static const std::vector<std::string> agents(UsageAgentID::connectable.begin(),
                                                 UsageAgentID::connectable.end());
    return agents;
}

// The anchor and BenchUsageSource both build through here, so the page's extra time is not due to
// different arguments. The bench's fixed `now` stands in for the clock, which keeps the input the
// same in every run.
UsagePanelData panelOf(const UsageSnapshotV2& snapshot, UsageSpendPeriod period) {
    return UsagePanelDataBuilder::make(snapshot, benchAgents(), std::nullopt, now,
                                       domain::AppCalendar{"gregorian", "Asia/Shanghai"}, UsageRange::seven,
                                       std::string("claude"), std::string("bench"),
                                       UsageMenuBarTextMode::tightest, period);
}

/// The central model as the window sees it: panel data built from the snapshot at every request.
class BenchUsageSource final : public app::UsageWindowSource {
public:
    // Takes the snapshot by value and moves it in, so the source owns its data apart from the copy
    // main uses for the anchor.
    explicit BenchUsageSource(UsageSnapshotV2 snapshot)
        : snapshot_(std::move(snapshot)) {}
    // The time point passed in is ignored in favour of the fixed `now` inside panelOf; nothing is
    // cached, so each request costs a whole build.
    UsagePanelData usagePanelData(UsageSpendPeriod period,
                                  std::chrono::system_clock::time_point) const override {
        return panelOf(snapshot_, period);
    }
    // This and the setters below do nothing, so the page's input cannot drift between runs.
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
    std::string deleteLocalUsageData() override { return {}; }
    platform::DefaultsStore& defaults() const override { return defaults_; }
    std::shared_ptr<db::KXDB> accountDatabase() const override { return nullptr; }
    std::string machineID() const override { return "bench-machine"; }

private:
    UsageSnapshotV2 snapshot_;
    // Mutable because defaults() is const yet hands out a reference through which the store can be
    // written.
    mutable platform::InMemoryDefaultsStore defaults_;
};

// Counts the node itself plus all its descendants: a leaf gives 1, a parent of two leaves 3.
// Walking the resolved tree gives the sink a value that depends on the whole of it.
std::size_t nodeCount(const ui::Node& node) {
    std::size_t count = 1;
    for (const auto& child : node.children())
        count += nodeCount(child);
    return count;
}

} // namespace

int main() {
    const auto snapshot = largest();
    // The queue and the source are declared before the model, which is given an executor of the
    // one and a pointer to the other. Locals are destroyed in reverse order, so both are still
    // there when the model and page go.
    platform::MainQueue queue;
    BenchUsageSource source(snapshot);
    auto model = app::UsagePanelWindowModel::make({&source, queue.executor()});
    // The same period as the anchor's panelOf call below; change one and the other has to follow,
    // or the ratio compares different work.
    model->setSpendPeriod(UsageSpendPeriod::week);
    const app::UsageUsagePage page{model};
    const ui::Environment environment;
    std::size_t sink = 0;
    std::vector<double> anchor, tree;
    for (int round = 0; round < rounds; ++round) {
        anchor.push_back(
            bench::timed(1, runs, [&] { sink += panelOf(snapshot, UsageSpendPeriod::week).spend.size(); }));
        // The node is made from the page and resolved anew in each call, so the building of the
        // tree is timed along with the resolving.
        tree.push_back(
            bench::timed(1, runs, [&] { sink += nodeCount(ui::Node(page).resolved(environment)); }));
    }
    std::printf(
        "Usage page tree; 8 agents x (50 sessions, 20 models, 14 days, 3 windows); medians of %d rounds "
        "of %d calls\n",
        rounds, runs);
    std::printf("%-56s %10s %14s\n", "case", "ms", "x anchor time");
    // The ratio includes the panel build itself: an anchor of 2.0 ms and a page of 3.0 ms print
    // 1.50, of which 0.50 is the page's own share.
    const double a = bench::median(anchor);
    const double t = bench::median(tree);
    std::printf("%-56s %10.4f %14.2f\n", "UsagePanelDataBuilder::make (anchor)", a, 1.0);
    std::printf("%-56s %10.4f %14.2f\n", "usage page: data request, tree built and resolved", t, t / a);
    // Printing the sink keeps the timed results in use, so the compiler cannot drop the work that
    // produced them.
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
