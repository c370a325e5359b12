// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "ClaudeTranscriptTree.hpp"
#include "UsageTestSupport.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/ClaudeBlockTranscriptCost.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/GuardedUsageFileSystem.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using Tree = zentrova::app::usagetest::ClaudeTranscriptTree;

namespace {

std::optional<std::string> transcriptBundledTool() {
    std::map<std::string, std::string> environment;
    if (const char* path = std::getenv("ZENTROVA_CCUSAGE_PATH"))
        environment["ZENTROVA_CCUSAGE_PATH"] = path;
    return CCUsageRunner::locate(zentrova::testing::TestEnvironment::buildDir() / "resources", environment);
}

Tree::ModelTotals totalsOf(const ClaudeBlockTranscriptCost::ModelCounts& counts) {
    Tree::ModelTotals totals;
    for (const auto& [model, c] : counts)
        totals[model] = {c.input, c.output, c.cacheWrite, c.cacheRead};
    return totals;
}

// The per-model sums of a daily report's breakdowns, of every day or of one.
Tree::ModelTotals totalsOfReport(const platform::Json& report, const std::string& onlyDay = {}) {
    Tree::ModelTotals totals;
    for (const auto& day : report.at("daily")) {
        if (!onlyDay.empty() && day.at("date") != onlyDay)
            continue;
        for (const auto& row : day.at("modelBreakdowns")) {
            auto& t = totals[row.at("modelName").get<std::string>()];
            t.input += row.at("inputTokens").get<std::int64_t>();
            t.output += row.at("outputTokens").get<std::int64_t>();
            t.cacheWrite += row.at("cacheCreationTokens").get<std::int64_t>();
            t.cacheRead += row.at("cacheReadTokens").get<std::int64_t>();
        }
    }
    return totals;
}

} // namespace

// 100 MB of transcripts with messages repeated across files and sub-agent transcripts beside a quarter
// of the sessions: the scan, the bundled usage tool's daily report and the totals the generator wrote
// agree per model, over the whole range and over one day.
TEST(ClaudeTranscriptScanIntegrationTest, AgreesWithTheUsageToolOverALargeTree) {
    auto tool = transcriptBundledTool();
    ASSERT_TRUE(tool)
        << "the usage tool is not in the build tree's resources (scripts/install-deps, then build)";
    zentrova::testing::TempDir home;
    const auto config = home.path() / ".claude";
    const auto written = Tree::write(config, {200, 100'000'000, 50, 7});
    ASSERT_EQ(written.totals.size(), 3u);
    ASSERT_EQ(written.subagentTranscripts, 50);

    AdapterEnvironment env;
    env.home = home.path().string();
    env.environment["CLAUDE_CONFIG_DIR"] = config.string();
    env.now = system_clock::now();
    ClaudeUsageAdapter adapter(nullptr, nullptr);
    env.fileSystem = std::make_shared<GuardedUsageFileSystem>(std::make_shared<LocalUsageFileSystem>(),
                                                              adapter.roots(env));
    // 100 MB stays inside the scan's own budget.
    const auto all = ClaudeBlockTranscriptCost::scan(env, system_clock::time_point::min(),
                                                     system_clock::time_point::max());
    ASSERT_TRUE(all);
    EXPECT_EQ(totalsOf(*all), written.totals);

    // The tool takes some 10 s here, and minutes on a loaded machine: the wait is the runner's limit.
    CCUsageRunner runner(tool, seconds(240), platform::SystemSleeper::shared());
    const std::vector<std::string> arguments{"claude", "daily", "--json", "--offline", "--breakdown"};
    const std::map<std::string, std::string> environment{{"CLAUDE_CONFIG_DIR", config.string()},
                                                         {"TZ", "UTC"}};
    std::string output;
    platform::MainQueue queue;
    platform::runToCompletion(
        queue, [&]() -> platform::Async<void> { output = co_await runner.run(arguments, environment); },
        seconds(250));
    const auto report = platform::json::tryParse(output);
    ASSERT_TRUE(report && report->is_object()) << output.substr(0, 400);
    EXPECT_EQ(totalsOfReport(*report), written.totals);

    // One day of the report against the scan of that UTC day.
    const auto& days = report->at("daily");
    ASSERT_GT(days.size(), 3u);
    const std::string day = days[days.size() / 2].at("date").get<std::string>();
    const auto start = kit::UsageSnapshotCodec::parseDate(day + "T00:00:00Z");
    ASSERT_TRUE(start);
    const auto oneDay = ClaudeBlockTranscriptCost::scan(env, *start, *start + hours(24));
    ASSERT_TRUE(oneDay);
    EXPECT_FALSE(oneDay->empty());
    EXPECT_EQ(totalsOf(*oneDay), totalsOfReport(*report, day)) << day;
}
