#pragma once
// The realistic usage snapshot of the kit's panel tests (seven agents with quota windows, costs,
// partial and stale sections) and its panel data, for the usage window's tests and bench.

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsagePanelDataBuilder.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zentrova::app::usagewindowtest {

/// Noon of 7 March 2026 in Shanghai, five minutes after the snapshot was collected.
inline std::chrono::system_clock::time_point fixtureNow() {
    using namespace std::chrono;
    return sys_days{year{2026} / March / 7} + hours{4};
}

inline domain::AppCalendar fixtureCalendar() {
    return domain::AppCalendar{"gregorian", "Asia/Shanghai"};
}

inline kit::UsageSnapshotV2 fixtureSnapshot() {
    std::ifstream in(zentrova::testing::TestEnvironment::sourceDir() /
                         "kit/tests/fixtures/usage/panel-snapshot.json",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return kit::UsageSnapshotV2::decode(platform::json::parse(text.str()));
}

inline kit::UsagePanelData fixturePanel(const kit::UsageSnapshotV2& snapshot,
                                        kit::UsageSpendPeriod period = kit::UsageSpendPeriod::today) {
    std::vector<std::string> agents(kit::UsageAgentID::connectable.begin(),
                                    kit::UsageAgentID::connectable.end());
    return kit::UsagePanelDataBuilder::make(
        snapshot, agents, std::set<std::string>{"claude", "codex", "dsh", "hermes", "kimi"}, fixtureNow(),
        fixtureCalendar(), kit::UsageRange::seven, std::string("claude"), std::string("studio"),
        kit::UsageMenuBarTextMode::tightest, period);
}

} // namespace zentrova::app::usagewindowtest
