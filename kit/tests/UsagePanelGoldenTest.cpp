// One realistic snapshot of seven agents (quota windows, costs, partial and stale sections, sessions
// and projects) against the committed panel data, menu-bar presentation and CSV text, byte for byte.
// ZENTROVA_WRITE_GOLDEN=1 rewrites the committed files from the current output.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageCSVExporter.hpp"
#include "kit/Usage/UsageMenuBarPresentation.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"
#include "kit/tests/UsagePanelDump.hpp"
#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
namespace json = zentrova::platform::json;

namespace {

// Noon of 7 March 2026 in Shanghai, five minutes after the snapshot was collected.
const auto goldenNow = utc(2026, 3, 7, 4);

// In write mode each call replaces its file and returns before the comparison, so such a run
// cannot fail on a difference. Otherwise a golden file that cannot be opened reads as an empty
// string and shows up as a mismatch. Paths are relative, so the test has to start in the directory
// that holds tests/fixtures.
void expectGolden(const std::string& name, const std::string& actual) {
    // Just the first character is looked at: "1" and "10" both rewrite, while an unset variable,
    // an empty one or "0" compares.
    if (const char* write = std::getenv("ZENTROVA_WRITE_GOLDEN"); write != nullptr && *write == '1') {
        std::ofstream("tests/fixtures/usage/" + name, std::ios::binary) << actual;
        return;
    }
    const auto expected = readFixture(name);
    EXPECT_EQ(actual, expected) << name << " differs";
}

// The moment, the calendar and the selections are passed in as constants, because a value taken
// from the machine would change the committed bytes.
UsagePanelData panel(const UsageSnapshotV2& snapshot) {
    std::vector<std::string> agents(UsageAgentID::connectable.begin(), UsageAgentID::connectable.end());
    return UsagePanelDataBuilder::make(
        snapshot, agents, std::set<std::string>{"claude", "codex", "dsh", "hermes", "kimi"}, goldenNow,
        shanghai(), UsageRange::seven, std::string("claude"), std::string("studio-mac"),
        UsageMenuBarTextMode::tightest, UsageSpendPeriod::today);
}

std::string menuBar(const UsagePanelData& data) {
    // Stays empty until a row has a cost, so "no cost known" remains distinct from a total of
    // zero.
    std::optional<double> cost;
    for (const auto& row : data.agents)
        if (row.todayCost)
            cost = cost.value_or(0) + *row.todayCost;
    zentrova::platform::Json out = zentrova::platform::Json::array();
    // The order is part of the golden file: the connected presentation comes first, the
    // disconnected one second.
    for (bool connected : {true, false})
        out.push_back(dumpMenuBar(UsageMenuBarPresentation::make(data.quota, cost, connected, goldenNow)));
    return json::writePretty(out) + "\n";
}

} // namespace

TEST(UsagePanelGoldenTest, PanelMenuBarAndExportOfOneSnapshot) {
    const auto snapshot = snapshotFixture("panel-snapshot.json");
    // Stops the test before a wrongly decoded snapshot could be written out as the new golden
    // data.
    ASSERT_EQ(snapshot.agents.size(), 7u);
    {
        // The pin lasts until the end of the block, so the data must be built and dumped inside
        // it; the next block builds it again in English.
        InChinese chinese;
        const auto data = panel(snapshot);
        expectGolden("golden-panel.zh-Hans.json", json::writePretty(dumpPanel(data)) + "\n");
        expectGolden("golden-menubar.zh-Hans.json", menuBar(data));
    }
    {
        InEnglish english;
        const auto data = panel(snapshot);
        expectGolden("golden-panel.en.json", json::writePretty(dumpPanel(data)) + "\n");
        expectGolden("golden-menubar.en.json", menuBar(data));
    }
    // Neither pin is alive here, so this one file has to match whatever language the process uses.
    expectGolden("golden-export.csv",
                 UsageCSVExporter::csv(snapshot, UsageRange::seven, goldenNow, shanghai()));
}
