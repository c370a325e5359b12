// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "UsageTestSupport.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

namespace {

// Only this one variable is copied into the map, so nothing else from the developer's shell
// reaches the lookup by that route. An unset variable leaves the map empty, and the build tree's
// resources folder is still passed.
std::optional<std::string> claudeBundledTool() {
    std::map<std::string, std::string> environment;
    if (const char* path = std::getenv("ZENTROVA_CCUSAGE_PATH"))
        environment["ZENTROVA_CCUSAGE_PATH"] = path;
    return CCUsageRunner::locate(zentrova::testing::TestEnvironment::buildDir() / "resources", environment);
}

// Answers every request with no hints at all, so the adapter's results below rest on the tool's
// reports alone.
class NoHints final : public PeltoSessionHintProviding {
public:
    platform::Async<std::optional<std::vector<PeltoSessionHint>>> hints(UsageAccountContext) const override {
        co_return std::nullopt;
    }
};

} // namespace

// The bundled usage tool over a fixture tree: the three Claude reports, its version, and the section
// and first-format snapshot built from them.
TEST(ClaudeUsageIntegrationTest, TheBundledToolOverAFixtureTree) {
    auto tool = claudeBundledTool();
    ASSERT_TRUE(tool)
        << "the usage tool is not in the build tree's resources (scripts/install-deps, then build)";
    zentrova::testing::TempDir home;
    const auto now = sys_days(2026y / December / 19) + hours(12);
    // One assistant message whose four token counts add up to the expected total: 1000 + 500 +
    // 3000 + 20000 = 24500. It is stamped two hours before `now`, on the same UTC day, so it
    // belongs to today's figures.
    const std::string line =
        R"({"type":"assistant","timestamp":"2026-12-19T10:00:00.000Z","sessionId":"s1","cwd":"/home/ann/app",)"
        R"("requestId":"req_1","message":{"id":"msg_1","model":"claude-sonnet-4-20250514","usage":)"
        R"({"input_tokens":1000,"output_tokens":500,"cache_creation_input_tokens":3000,"cache_read_input_tokens":20000}}})";
    // The same message and request in a second file counts once.
    home.write(".claude/projects/-home-ann-app/s1.jsonl", line + "\n" + line + "\n");
    // With the doubled line in s1 the record now exists three times under one message id and
    // request id. Without deduplication the total would be 73500 instead of 24500.
    home.write(".claude/projects/-home-ann-app/s2.jsonl", line + "\n");
    ::setenv("CLAUDE_CONFIG_DIR", (home.path() / ".claude").c_str(), 1);

    // The same runner serves the direct call and the adapter. The direct call takes no
    // environment, so the process-wide variable set above is what leads it to the fixture tree.
    auto runner = std::make_shared<CCUsageRunner>(tool, seconds(90), platform::SystemSleeper::shared());
    auto reports =
        zentrova::app::usagetest::runAsync<CCUsageReports>([&] { return runner->collect(now, "UTC"); });
    EXPECT_EQ(reports.version, "18.0.11");

    ClaudeUsageAdapter adapter(runner, std::make_shared<NoHints>());
    AdapterEnvironment env;
    env.home = home.path().string();
    // The adapter gets its environment as a map, so the fixture folder has to be named here as
    // well as in the process.
    env.environment["CLAUDE_CONFIG_DIR"] = (home.path() / ".claude").string();
    env.now = now;
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    env.context.machineId = "machine-1";
    env.showProjectNames = true;
    // No ASSERT may stand between setenv and unsetenv: its early return would leave the variable
    // set for later tests in this process.
    auto output = zentrova::app::usagetest::runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    ::unsetenv("CLAUDE_CONFIG_DIR");

    ASSERT_TRUE(output.legacyV1);
    const auto& legacy = *output.legacyV1;
    EXPECT_EQ(legacy.collector.version, "18.0.11");
    EXPECT_EQ(legacy.today.periodStart, "2026-12-19");
    EXPECT_EQ(legacy.today.totalTokens, 24500);
    // In dollars: 0.003 input + 0.0075 output + 0.01125 cache creation + 0.006 cache read =
    // 0.02775.
    EXPECT_NEAR(legacy.today.estimatedCostUSD, 0.02775, 1e-9);
    ASSERT_EQ(legacy.recentSessions.size(), 1u);
    // The reference is a hash of the folder name under projects, while the readable name appears
    // with showProjectNames switched on.
    EXPECT_EQ(legacy.recentSessions[0].projectRef, UsageReportBuilder::shortHash("-home-ann-app"));
    EXPECT_EQ(legacy.recentSessions[0].projectName, "app");
    EXPECT_FALSE(legacy.activeBlock);

    const auto& section = output.section;
    ASSERT_TRUE(section.today);
    EXPECT_EQ(section.today->totalTokens, 24500);
    EXPECT_DOUBLE_EQ(*section.today->costUSD, 0.02775);
    ASSERT_EQ(section.models.size(), 1u);
    EXPECT_EQ(section.models[0].model, "claude-sonnet-4-20250514");
    EXPECT_FALSE(section.pricesAsOf) << "tool costs without a price table claim no price date";
    EXPECT_EQ(section.priceSource, "ccusage price table");
}
