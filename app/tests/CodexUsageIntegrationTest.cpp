// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "UsageTestSupport.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/CodexUsageAdapter.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;

namespace {

// Finds the tool in the build tree's resources or through the one variable that is copied over.
// The rest of the process's environment is left out, so it cannot influence the search. The result
// is empty when no tool is found.
std::optional<std::string> bundledTool() {
    std::map<std::string, std::string> environment;
    if (const char* path = std::getenv("ZENTROVA_CCUSAGE_PATH"))
        environment["ZENTROVA_CCUSAGE_PATH"] = path;
    return CCUsageRunner::locate(zentrova::testing::TestEnvironment::buildDir() / "resources", environment);
}

// Writes one token event as a rollout line. Cached tokens are part of input and reasoning tokens
// are not added, so the total is input plus output: 12000 and 600 give 12600.
std::string tokenCount(const std::string& time, std::int64_t input, std::int64_t cached, std::int64_t output,
                       std::int64_t reasoning) {
    const std::string usage = R"({"input_tokens":)" + std::to_string(input) + R"(,"cached_input_tokens":)" +
                              std::to_string(cached) + R"(,"output_tokens":)" + std::to_string(output) +
                              R"(,"reasoning_output_tokens":)" + std::to_string(reasoning) +
                              R"(,"total_tokens":)" + std::to_string(input + output) + "}";
    // The count goes in as "last_token_usage", the usage of one turn, so the events of a file add
    // up.
    return R"({"timestamp":")" + time + R"(","type":"event_msg","payload":{"type":"token_count","info":{)" +
           R"("last_token_usage":)" + usage + "}}}\n";
}

// Writes the two lines a rollout opens with: one names the working directory, from which the
// project is found, the other the model, by which the tokens are priced. The texts go in
// unescaped.
std::string head(const std::string& time, const std::string& cwd, const std::string& model) {
    return R"({"timestamp":")" + time + R"(","type":"session_meta","payload":{"id":"x","cwd":")" + cwd +
           "\"}}\n" + R"({"timestamp":")" + time + R"(","type":"turn_context","payload":{"cwd":")" + cwd +
           R"(","model":")" + model + "\"}}\n";
}

} // namespace

// The bundled tool over two rollouts of two days: totals, model costs from the tool's own prices and
// the sessions' projects.
TEST(CodexUsageIntegrationTest, TheBundledToolOverAFixtureHome) {
    // A missing tool fails the test and does not skip it, so an incomplete build is noticed.
    auto tool = bundledTool();
    ASSERT_TRUE(tool)
        << "the usage tool is not in the build tree's resources (scripts/install-deps, then build)";
    zentrova::testing::TempDir home;
    // Two turns that add up to 30000 input, 20000 of it cached, 1000 output and 300 reasoning
    // tokens.
    home.write("codex-data/sessions/2026/12/19/rollout-2026-12-19T10-00-00-a.jsonl",
               head("2026-12-19T10:00:00.000Z", "/home/ann/app", "gpt-5-codex") +
                   tokenCount("2026-12-19T10:00:02.000Z", 12000, 8000, 600, 200) +
                   tokenCount("2026-12-19T10:05:02.000Z", 18000, 12000, 400, 100));
    // Another day, project and model. Each day has a single model, which lets the day's cost stand
    // as that model's cost below.
    home.write("codex-data/sessions/2026/12/18/rollout-2026-12-18T09-00-00-b.jsonl",
               head("2026-12-18T09:00:00.000Z", "/home/ann/web", "gpt-5") +
                   tokenCount("2026-12-18T09:00:02.000Z", 5000, 1000, 500, 0));

    AdapterEnvironment env;
    env.home = home.path().string();
    // A home of its own: the tool is told of it (the default one is the process's).
    env.environment["CODEX_HOME"] = (home.path() / "codex-data").string();
    // Fixed to the day of the newer rollout, so "today" does not depend on the real clock.
    env.now = sys_days(2026y / December / 19) + hours(12);
    env.calendar = domain::AppCalendar{"gregorian", "UTC"};
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    env.showProjectNames = true;
    // The real runner and the system's sleeper, so this test starts the tool as a process and
    // waits in real time.
    CodexUsageAdapter adapter(
        std::make_shared<CCUsageRunner>(tool, seconds(90), platform::SystemSleeper::shared()));
    const auto output =
        zentrova::app::usagetest::runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    const auto& section = output.section;

    // Pinned to the bundled tool; replacing that tool means updating this line, and its new prices
    // may change the costs below.
    EXPECT_EQ(section.source->toolVersion, "18.0.11");
    ASSERT_TRUE(section.today);
    EXPECT_EQ(section.today->inputTokens, 10000) << "cached input is not fresh input";
    EXPECT_EQ(section.today->cacheReadTokens, 20000);
    EXPECT_EQ(section.today->cacheWriteTokens, 0);
    EXPECT_EQ(section.today->outputTokens, 1000);
    EXPECT_EQ(section.today->reasoningTokens, 300);
    EXPECT_EQ(section.today->totalTokens, 31000);
    EXPECT_DOUBLE_EQ(*section.today->costUSD, 0.025);
    // 31000 from today and 5000 + 500 from the day before.
    EXPECT_EQ(section.week->totalTokens, 36500);
    // 0.025 + 0.010125; both days have a known cost, so the week is not partial.
    EXPECT_DOUBLE_EQ(*section.week->costUSD, 0.035125);
    EXPECT_EQ(section.week->costPartial, false);
    ASSERT_EQ(section.series.size(), 2u);
    EXPECT_EQ(section.series[0].start, "2026-12-18");
    // 4000 uncached input tokens and 500 output tokens; the 1000 cached ones are left out.
    EXPECT_EQ(section.series[0].freshTokens, 4500);

    ASSERT_EQ(section.models.size(), 2u);
    EXPECT_EQ(section.models[0].model, "gpt-5-codex");
    EXPECT_DOUBLE_EQ(*section.models[0].costUSD, 0.025);
    EXPECT_EQ(section.models[1].model, "gpt-5");
    EXPECT_EQ(section.models[1].cacheReadTokens, 1000);
    EXPECT_DOUBLE_EQ(*section.models[1].costUSD, 0.010125);

    // Newest first. A session's id is its path below the sessions folder without the extension,
    // which is what the hash is taken of.
    ASSERT_EQ(section.sessions.size(), 2u);
    EXPECT_EQ(section.sessions[0].ref,
              UsageReportBuilder::shortHash("2026/12/19/rollout-2026-12-19T10-00-00-a"));
    EXPECT_EQ(section.sessions[0].projectRef, UsageReportBuilder::shortHash("/home/ann/app"));
    EXPECT_EQ(section.sessions[0].projectName, "app");
    EXPECT_EQ(section.sessions[0].totalTokens, 31000);
    EXPECT_EQ(section.sessions[1].projectName, "web");
    EXPECT_EQ(section.priceSource, "ccusage price table");
    EXPECT_FALSE(section.pricesAsOf) << "no price table, no price date";
}
