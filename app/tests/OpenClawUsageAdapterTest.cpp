// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/OpenClawUsageAdapter.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Json;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;

namespace {

// 04:00 UTC is noon in Shanghai, so today is 27 September in either zone.
const auto clawNow = sys_days(2026y / September / 27) + hours(4);

// Stands in for the usage tool: it answers each call with prepared text and keeps the arguments
// and extra environment for the test to check. The word after the tool's name picks the report,
// and anything but "daily" gets the sessions. Both texts must be set before collect runs.
class ClawScriptedRunner final : public CCUsageReportRunning {
public:
    std::string daily, sessions;
    // Mutable because run is const in the interface but has to record its calls.
    mutable std::vector<std::vector<std::string>> calls;
    mutable std::vector<std::map<std::string, std::string>> extras;
    // The parameters are taken by value so that the coroutine's frame owns them and they outlive
    // the caller's expressions.
    platform::Async<std::string> run(std::vector<std::string> arguments,
                                     std::map<std::string, std::string> extra) const override {
        calls.push_back(arguments);
        extras.push_back(extra);
        co_return arguments[1] == "daily" ? daily : sessions;
    }
};

// Fixes the home, the time and the zone but reads the real file system. No OPENCLAW_DIR is set, so
// a test that wants the override adds it.
AdapterEnvironment clawEnvironment(const std::string& home) {
    AdapterEnvironment env;
    env.home = home;
    env.now = clawNow;
    env.calendar.timeZoneID = "Asia/Shanghai";
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    return env;
}

// A day with all its tokens as input of one model. The cost of 99 is a marker: it must never turn
// up in a result.
Json clawDayRow(const char* date, std::int64_t tokens, const char* model) {
    return Json{{"date", date},
                {"inputTokens", tokens},
                {"outputTokens", 0},
                {"cacheReadTokens", 0},
                {"cacheCreationTokens", 0},
                {"totalTokens", tokens},
                {"modelBreakdowns",
                 {{{"modelName", model}, {"inputTokens", tokens}, {"outputTokens", 0}, {"cost", 99}}}}};
}

} // namespace

TEST(OpenClawUsageAdapterTest, DirectoriesDetectAndFingerprint) {
    zentrova::testing::TempDir home;
    auto env = clawEnvironment(home.path().string());
    OpenClawUsageAdapter adapter(std::make_shared<ClawScriptedRunner>());
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::noSource());
    // With no sources the numbers are 0, but the day and the zone are still part of the
    // fingerprint, so it changes when the day turns.
    EXPECT_EQ(*runAsync<std::optional<std::string>>([&] { return adapter.fingerprint(env); }),
              "n=0;m=0;b=0;d=2026-09-27;z=Asia/Shanghai");
    // The directory now exists but holds nothing with token data, which is told apart from having
    // no source.
    home.write(".moltbot/readme", "");
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::unsupported("no-token-data"));
    home.write(".moltbot/agents/main/sessions/a.jsonl", "12345");
    home.write(".moltbot/agents/main/sessions/b.jsonl.bak", "1");
    std::filesystem::create_directories(home.path() / ".moltbot/agents/main/sessions/dir.jsonl");
    home.write(".moltbot/agents/main/agent/openclaw-agent.sqlite-wal", "12");
    EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }),
              AdapterAvailability::available());
    // Of the four new entries three count as sources: a session may carry a further suffix and the
    // database's side file is included. dir.jsonl has a session's name but is a directory.
    EXPECT_EQ(OpenClawUsageAdapter::sources(env).size(), 3u);

    // A relative override is not taken as the one directory to use. An absolute one replaces the
    // whole list and loses its trailing slash.
    env.environment["OPENCLAW_DIR"] = "relative";
    EXPECT_EQ(OpenClawUsageAdapter::directories(env).size(), 3u);
    env.environment["OPENCLAW_DIR"] = "/oc/";
    EXPECT_EQ(OpenClawUsageAdapter::directories(env), std::vector<std::string>{"/oc"});
}

TEST(OpenClawUsageAdapterTest, SectionFromTheTwoReports) {
    auto runner = std::make_shared<ClawScriptedRunner>();
    // The rows cover a tagged model name that must be reduced to "gpt-x", a model without a price,
    // a day before the series window and a day after today.
    runner->daily = Json{{"daily",
                          {clawDayRow("2026-09-27", 1'000'000, "[openclaw] \tgpt-x"),
                           clawDayRow("2026-09-22", 5, "other [openclaw]"),
                           clawDayRow("2026-09-13", 7, "gpt-x"), clawDayRow("2026-09-28", 9, "gpt-x")}},
                         {"totals", Json::object()}}
                        .dump();
    Json sessions = Json::array();
    // Times with and without fractional seconds alternate, as both forms must parse. Adding 10
    // keeps the seconds at two digits, from 10 to 39.
    for (int i = 0; i < 60; ++i)
        sessions.push_back(
            Json{{"sessionId", "s" + std::to_string(i)},
                 {"lastActivity", i % 2 ? "2026-09-26T10:00:" + std::to_string(10 + i / 2) + "Z"
                                        : "2026-09-26T11:00:" + std::to_string(10 + i / 2) + ".5Z"},
                 {"totalTokens", i}});
    runner->sessions = Json{{"sessions", sessions}}.dump();
    OpenClawUsageAdapter adapter(runner);
    auto env = clawEnvironment("/home/ann");
    env.environment["OPENCLAW_DIR"] = "/oc";
    auto prices = std::make_shared<UsagePriceTable>();
    prices->pricesAsOf = "2026-09-25";
    UsageModelPrice price;
    price.match = {"gpt-x"};
    price.standard = TokenRates{2, 8, 0, 0};
    prices->models = {price};
    env.prices = prices;
    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    ASSERT_EQ(runner->calls.size(), 2u);
    // The report is asked for from the 11th, earlier than the series needs, so the adapter has to
    // drop the 13th itself. Passing the zone makes the tool cut its days where the adapter does.
    EXPECT_EQ(runner->calls[0],
              (std::vector<std::string>{"openclaw", "daily", "--json", "--offline", "--since", "20260911",
                                        "--timezone", "Asia/Shanghai"}));
    EXPECT_EQ(runner->extras[0].at("OPENCLAW_DIR"), "/oc");
    const auto& section = output.section;
    EXPECT_EQ(section.agent, "openclaw");
    EXPECT_EQ(section.today->totalTokens, 1'000'000);
    // 1,000,000 input tokens at 2 dollars per million.
    EXPECT_DOUBLE_EQ(*section.today->costUSD, 2.0) << "priced from the table, never the tool's cost";
    // The 5 tokens of the 22nd fall in the same week; they count as tokens even though no price is
    // known for them.
    EXPECT_EQ(section.week->totalTokens, 1'000'005);
    EXPECT_EQ(section.week->costPartial, true) << "the unpriced model of the week";
    EXPECT_EQ(section.series.size(), 2u) << "the 13th is before the window, the 28th after today";
    EXPECT_EQ(section.models.front().model, "gpt-x");
    EXPECT_EQ(section.pricesAsOf, "2026-09-25");
    EXPECT_EQ(section.priceSource, "official API prices");
    // Of the 60 sessions given, 50 are kept.
    ASSERT_EQ(section.sessions.size(), 50u);
    EXPECT_EQ(section.source->via, "openclaw");

    // A row without its other token counts fails the whole collection; the gaps are not read as
    // zeros.
    runner->daily = R"({"daily":[{"date":"2026-09-27","inputTokens":1}],"totals":{}})";
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "parse-incompatible");
}

TEST(OpenClawUsageAdapterTest, TheBundledToolHasNoOpenClawReports) {
    zentrova::testing::TempDir dir;
    // The script acts as a tool without this report: a message on the error stream and exit status
    // 69. Run through the real CCUsageRunner, that must surface as its own error code, distinct
    // from the one for an unreadable report.
    auto tool = dir.write("ccusage", "#!/bin/sh\necho 'not bundled' >&2\nexit 69\n");
    ::chmod(tool.c_str(), 0755);
    auto runner =
        std::make_shared<CCUsageRunner>(tool.string(), seconds(20), platform::SystemSleeper::shared());
    OpenClawUsageAdapter adapter(runner);
    auto env = clawEnvironment("/home/ann");
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "not-bundled");
}
