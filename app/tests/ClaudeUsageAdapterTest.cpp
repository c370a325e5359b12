// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/Usage/ClaudeUsageAdapter.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Json;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;

namespace {

// A fixed time keeps day and week borders the same on every run.
const auto claudeNow = sys_days(2026y / September / 27) + hours(4); // noon in Shanghai

// Stands in for the usage tool. Setting `error` makes a collect fail, otherwise it returns
// `reports`.
class FakeRunner final : public CCUsageRunning {
public:
    CCUsageReports reports;
    std::exception_ptr error;
    // The co_return makes this a coroutine, so a set error reaches the caller through the awaited
    // result.
    platform::Async<CCUsageReports> collect(system_clock::time_point, std::string) const override {
        if (error)
            std::rethrow_exception(error);
        co_return reports;
    }
};

class FakeHints final : public PeltoSessionHintProviding {
public:
    platform::Async<std::optional<std::vector<PeltoSessionHint>>> hints(UsageAccountContext) const override {
        co_return std::nullopt;
    }
};

// The environment map stays empty and no prices are set, so a test must add what it needs. The
// file system is the real one, so tests that read files pass a temporary home.
AdapterEnvironment claudeEnvironment(std::string home = "/home/ann") {
    AdapterEnvironment env;
    env.home = std::move(home);
    env.now = claudeNow;
    env.calendar.timeZoneID = "Asia/Shanghai";
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    env.context.machineId = "machine-1";
    return env;
}

// Rates are per million tokens, in the order input, output, cache read, cache write. The two dates
// differ on purpose, so a test can tell which one was reported.
std::shared_ptr<UsagePriceTable> prices() {
    auto table = std::make_shared<UsagePriceTable>();
    table->pricesAsOf = "2026-09-20";
    table->ccusage = UsagePriceTable::CCUsageInfo{"18.0.11", "2026-09-01"};
    UsageModelPrice sonnet;
    sonnet.match = {"claude-sonnet-4"};
    sonnet.standard = TokenRates{3, 15, 0.30, 3.75};
    UsageModelPrice peaky;
    peaky.match = {"peaky"};
    // This model has only peak rates and no standard ones, although its window covers the whole
    // day.
    peaky.peakRule = UsagePeakRule{{{0, 24}}, false};
    peaky.peak = TokenRates{1, 1, 1, 1};
    table->models = {sonnet, peaky};
    return table;
}

// A cost of 0 plays the part of "no cost reported", which sends the adapter to the price table.
Json claudeEntry(const char* model, std::int64_t input, double cost) {
    return Json{{"modelName", model},   {"inputTokens", input},     {"outputTokens", 0},
                {"cacheReadTokens", 0}, {"cacheCreationTokens", 0}, {"cost", cost}};
}

std::string dailyReport(std::vector<std::pair<const char*, std::vector<Json>>> days) {
    Json daily = Json::array();
    for (auto& [date, entries] : days) {
        // The day's totals are summed from its entries so the two agree. `totalCost` stays 0, so a
        // cost found in a result must come from the model entries or the price table.
        std::int64_t total = 0;
        for (auto& e : entries)
            total += e["inputTokens"].get<std::int64_t>();
        daily.push_back(Json{{"date", date},
                             {"inputTokens", total},
                             {"outputTokens", 0},
                             {"cacheCreationTokens", 0},
                             {"cacheReadTokens", 0},
                             {"totalTokens", total},
                             {"totalCost", 0},
                             {"modelBreakdowns", entries}});
    }
    return Json{{"daily", daily}}.dump();
}

} // namespace

TEST(ClaudeUsageAdapterTest, RootsFromTheConfigurationVariable) {
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> dataRoots;
        std::vector<std::string> roots;
    };
    // A "~" in the variable is expanded with the process's own HOME, not with the home in the test
    // environment, so the expected paths need the real value.
    const std::string home = std::getenv("HOME");
    // The value is a comma-separated list: blanks around items are trimmed, empty items are
    // dropped, and "projects" is appended unless the path already ends in it. In the last three
    // cases `roots` holds one folder more than `dataRoots`, placed first.
    const std::vector<Case> cases{
        {std::nullopt,
         {"/home/ann/.config/claude/projects", "/home/ann/.claude/projects"},
         {"/home/ann/.config/claude/projects", "/home/ann/.claude/projects"}},
        {"",
         {"/home/ann/.config/claude/projects", "/home/ann/.claude/projects"},
         {"/home/ann/.config/claude/projects", "/home/ann/.claude/projects"}},
        {"/a/b", {"/a/b/projects"}, {"/a/b/projects"}},
        {"/a/projects", {"/a/projects"}, {"/a/projects/projects", "/a/projects"}},
        {"/a/b , ~/c/projects,,",
         {"/a/b/projects", home + "/c/projects"},
         {"/home/ann/.claude/projects", "/a/b/projects", home + "/c/projects"}},
        {" /a", {"/a/projects"}, {"/home/ann/.claude/projects", "/a/projects"}},
    };
    ClaudeUsageAdapter adapter(std::make_shared<FakeRunner>(), std::make_shared<FakeHints>());
    for (const auto& c : cases) {
        auto env = claudeEnvironment();
        // Left out entirely for the unset case, which is kept apart from an empty value even
        // though both give the defaults.
        if (c.value)
            env.environment["CLAUDE_CONFIG_DIR"] = *c.value;
        EXPECT_EQ(ClaudeUsageAdapter::dataRoots(env), c.dataRoots) << c.value.value_or("unset");
        EXPECT_EQ(adapter.roots(env), c.roots) << c.value.value_or("unset");
    }
}

TEST(ClaudeUsageAdapterTest, FingerprintCountsRecentTranscriptsOnly) {
    zentrova::testing::TempDir dir;
    auto env = claudeEnvironment(dir.path().string());
    // Writes a file of five bytes, then sets its modification time back, as writing would leave it
    // at the present.
    auto touch = [&](const std::string& name, system_clock::time_point when) {
        auto path = dir.write(".claude/projects/" + name, "12345");
        auto s = duration_cast<seconds>(when.time_since_epoch()).count();
        struct utimbuf times {
            s, s
        };
        ::utime(path.c_str(), &times);
    };
    // With no transcripts the count and bytes are 0. The hour number at the end changes the
    // fingerprint every hour even when no file does.
    EXPECT_EQ(*ClaudeUsageAdapter::fingerprintOf(env),
              "n=0;m=-62135769600;b=0;d=2026-09-27;z=Asia/Shanghai;h=" +
                  std::to_string(duration_cast<hours>(claudeNow.time_since_epoch()).count()));
    // 1'382'400 s are 16 days. A file exactly that old still counts, and the next one, a second
    // older, does not.
    touch("p/edge.jsonl", claudeNow - seconds(1'382'400));
    touch("p/old.jsonl", claudeNow - seconds(1'382'401));
    // The newest file of the three, yet it is not counted; its name ends in .json, not .jsonl.
    touch("p/deep/a.json", claudeNow);
    auto fp = *ClaudeUsageAdapter::fingerprintOf(env);
    auto edge = duration_cast<seconds>((claudeNow - seconds(1'382'400)).time_since_epoch()).count();
    // One file of five bytes remains, and its time is the newest. The cut at ";d=" drops the date,
    // zone and hour parts checked above.
    EXPECT_EQ(fp.substr(0, fp.find(";d=")), "n=1;m=" + std::to_string(edge) + ";b=5");
}

TEST(ClaudeUsageAdapterTest, BreakdownPricesByReportedCostOrTheTable) {
    auto env = claudeEnvironment();
    env.prices = prices();
    auto report = dailyReport(
        {{"2026-09-27", {claudeEntry("claude-sonnet-4", 1'000'000, 0), claudeEntry("zero", 0, 0)}},
         {"2026-09-25", {claudeEntry("claude-sonnet-4", 1'000'000, 2.5), claudeEntry("unpriced", 10, 0)}},
         {"2026-09-20", {claudeEntry("claude-sonnet-4", 5, 1)}}});
    auto b = ClaudeUsageAdapter::breakdown(report, env, true);
    ASSERT_EQ(b.models.size(), 3u);
    EXPECT_EQ(b.models[0].model, "claude-sonnet-4");
    // The week runs from 21 to 27 September, so the 5 tokens of the 20th are missing here.
    EXPECT_EQ(b.models[0].totalTokens, 2'000'000);
    // The 27th has no reported cost and is priced from the table, 1'000'000 tokens at 3 per
    // million, which is 3.0. The 25th brings its reported 2.5.
    EXPECT_DOUBLE_EQ(*b.models[0].costUSD, 5.5);
    EXPECT_EQ(b.models[1].model, "unpriced");
    // Tokens without a reported cost or a matching price give no cost at all, not 0.
    EXPECT_FALSE(b.models[1].costUSD);
    EXPECT_EQ(b.models[2].model, "zero");
    // With no tokens the cost is known to be 0, even though the table has no price for this model.
    EXPECT_EQ(b.models[2].costUSD, 0.0);
    // The entry without tokens does not make the day partial.
    EXPECT_EQ(b.today, (ClaudeUsageAdapter::CostTotals{3.0, false}));
    // The second value marks the sum as partial, because the 10 tokens of "unpriced" could not be
    // priced.
    EXPECT_EQ(b.week, (ClaudeUsageAdapter::CostTotals{5.5, true}));
    EXPECT_EQ(b.pricesAsOf, "2026-09-01") << "the smallest date of those used";

    // Reported costs only and no table: no price date is made up.
    auto bare = claudeEnvironment();
    auto onlyReported = ClaudeUsageAdapter::breakdown(
        dailyReport({{"2026-09-27", {claudeEntry("claude-sonnet-4", 10, 0.5)}}}), bare, true);
    EXPECT_EQ(onlyReported.week.usd, 0.5);
    EXPECT_FALSE(onlyReported.pricesAsOf);
    auto unpriced = ClaudeUsageAdapter::breakdown(
        dailyReport({{"2026-09-27", {claudeEntry("claude-sonnet-4", 10, 0)}}}), bare, true);
    // When nothing can be priced the sum is empty rather than 0, and still marked partial.
    EXPECT_EQ(unpriced.week, (ClaudeUsageAdapter::CostTotals{std::nullopt, true}));
    // Unreadable output gives an empty breakdown instead of an exception.
    EXPECT_EQ(ClaudeUsageAdapter::breakdown("not json", env, true), ClaudeUsageAdapter::Breakdown{});
}

TEST(ClaudeUsageAdapterTest, ActivityCostOfTheActiveBlock) {
    auto table = prices();
    // The first block is active but also a gap and has no token counts, so it has to be passed
    // over for the second.
    auto blocks = [](const char* model) {
        return Json{{"blocks",
                     {{{"isActive", true}, {"isGap", true}, {"models", {"claude-sonnet-4"}}},
                      {{"isActive", true},
                       {"models", {model}},
                       {"tokenCounts",
                        {{"inputTokens", 1000},
                         {"outputTokens", 500},
                         {"cacheCreationInputTokens", 3000},
                         {"cacheReadInputTokens", 20000}}}}}}}
            .dump();
    };
    // 1000 input at 3, 500 output at 15, 3000 cache write at 3.75 and 20000 cache read at 0.30 per
    // million give 0.003 + 0.0075 + 0.01125 + 0.006.
    EXPECT_DOUBLE_EQ(*ClaudeUsageAdapter::activityCost(blocks("claude-sonnet-4"), table.get()), 0.02775);
    EXPECT_FALSE(ClaudeUsageAdapter::activityCost(blocks("peaky"), table.get())) << "peak-only prices";
    EXPECT_FALSE(ClaudeUsageAdapter::activityCost(blocks("claude-sonnet-4"), nullptr));
    EXPECT_FALSE(ClaudeUsageAdapter::activityCost("{}", table.get()));
}

TEST(ClaudeUsageAdapterTest, CollectBuildsTheSectionAndTheFirstFormat) {
    auto runner = std::make_shared<FakeRunner>();
    runner->reports.version = "18.0.11";
    runner->reports.daily = dailyReport({{"2026-09-27", {claudeEntry("claude-sonnet-4", 100, 0.25)}},
                                         {"2026-09-24", {claudeEntry("claude-sonnet-4", 50, 0.5)}}});
    runner->reports.sessions = Json{
        {"sessions",
         {{{"sessionId", "-home-ann-app"},
           {"projectPath", "Unknown Project"},
           {"lastActivity", "2026-09-27"},
           {"totalTokens", 150},
           {"totalCost", 0.75}}}}}.dump();
    runner->reports.blocks = R"({"blocks":[],"message":"No active block"})";
    ClaudeUsageAdapter adapter(runner, std::make_shared<FakeHints>());
    auto env = claudeEnvironment();
    env.prices = prices();
    // The project name checked below is asked for here.
    env.showProjectNames = true;
    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    ASSERT_TRUE(output.legacyV1);
    EXPECT_EQ(output.legacyV1->machineId, "machine-1");
    EXPECT_EQ(output.legacyV1->collector.version, "18.0.11");
    const auto& section = output.section;
    EXPECT_EQ(section.agent, "claude");
    EXPECT_EQ(section.observedAt, claudeNow);
    ASSERT_TRUE(section.today && section.week);
    EXPECT_EQ(section.today->costUSD, 0.25);
    EXPECT_EQ(section.today->costPartial, false);
    // Both days fall into the week: 0.25 + 0.5.
    EXPECT_EQ(section.week->costUSD, 0.75);
    EXPECT_EQ(section.pricesAsOf, "2026-09-01");
    EXPECT_EQ(section.priceSource, "ccusage price table");
    ASSERT_TRUE(section.source && section.source->coverage);
    // The range is that of the days in the report, not the full week.
    EXPECT_EQ(section.source->coverage->from, "2026-09-24");
    EXPECT_EQ(section.source->coverage->to, "2026-09-27");
    EXPECT_EQ(section.source->coverage->retentionLimited, true);
    ASSERT_EQ(section.sessions.size(), 1u);
    // The name comes from the session id with the home folder's part taken off; the reported path
    // "Unknown Project" is not used.
    EXPECT_EQ(section.sessions[0].projectName, "app");
    EXPECT_EQ(section.sessions[0].projectRef, UsageReportBuilder::shortHash("-home-ann-app"));

    // The adapter shares this runner, so the next collect fails without building a new adapter.
    runner->error = std::make_exception_ptr(CCUsageError(CCUsageError::Code::notBundled));
    auto error = failureOf<AdapterOutput>([&] { return adapter.collect(env); });
    EXPECT_EQ(AdapterError::code(error), "not-bundled");
}
