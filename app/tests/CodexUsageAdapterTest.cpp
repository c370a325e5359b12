// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/CodexUsageAdapter.hpp"

#include "UsageTestSupport.hpp"
#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/LocalUsageFileSystem.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sys/time.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Json;
using zentrova::app::usagetest::failureOf;
using zentrova::app::usagetest::runAsync;

namespace {

// Every window in these tests is counted back from this fixed noon, so the dates in the
// expectations are hand-computed from it: the week starts on 2026-12-13, the series window on
// 2026-12-06 and the file cutoff on 2026-12-03 at 12:00. Moving it means recomputing them all.
const auto codexNow = sys_days(2026y / December / 19) + hours(12);

// Stands in for the command-line tool: it picks its answer from the arguments and keeps a record
// of each run, so a test can check both what the adapter asked and what it made of the answer. The
// record fields are mutable because run() is const in the interface. A test may change the answers
// between two collects.
class ScriptedRunner final : public CCUsageReportRunning {
public:
    // Has the tool's name in front and a newline behind; the adapter is expected to reduce it to
    // "18.0.11".
    std::string version = "ccusage 18.0.11\n";
    // The "totals" key has to stay even with no days, since parseDaily rejects a report without
    // it.
    std::string daily = R"({"daily":[],"totals":{}})";
    std::string sessions = R"({"sessions":[]})";
    // When set, this wins over the version text, so it must be reset before a test can reach the
    // report runs again.
    std::optional<CCUsageError> versionFailure;
    std::optional<CCUsageError> reportFailure;
    mutable std::vector<std::vector<std::string>> calls;
    // Runs parallel to calls: extras[i] is the extra environment given with calls[i].
    mutable std::vector<std::map<std::string, std::string>> extras;
    platform::Async<std::string> run(std::vector<std::string> arguments,
                                     std::map<std::string, std::string> extra) const override {
        // Recorded before the failure checks, so a run that throws still counts. The not-bundled
        // case relies on this when it expects exactly one call.
        calls.push_back(arguments);
        extras.push_back(extra);
        // Reads the first argument without a size check, so a run needs at least one, and a report
        // run at least two.
        if (arguments[0] == "--version") {
            if (versionFailure)
                throw *versionFailure;
            co_return version;
        }
        // One failure serves both reports; whichever is asked for first throws it.
        if (reportFailure)
            throw *reportFailure;
        // Any report other than "daily" gets the sessions text, so a misspelt report name would
        // not show up here; the collect test checks the names themselves.
        co_return arguments[1] == "daily" ? daily : sessions;
    }
};

// Builds the smallest environment the adapter works with: no variables and no price table, on the
// real file system under the given home. Tests add what they need to the returned copy.
AdapterEnvironment environment(const std::string& home) {
    AdapterEnvironment env;
    env.home = home;
    env.now = codexNow;
    env.calendar = domain::AppCalendar{"gregorian", "UTC"};
    env.fileSystem = std::make_shared<LocalUsageFileSystem>();
    return env;
}

// Gives a file a chosen modification time, so that age limits can be tested to the second. The
// ASSERT ends just this helper when it fails, not the calling test.
void setModified(const std::filesystem::path& file, system_clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto whole = duration_cast<seconds>(since);
    // utimes wants seconds and microseconds apart, so the part below a second is split off here.
    const auto micros = duration_cast<microseconds>(since - whole);
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const struct timeval times[2] = {{whole.count(), micros.count()}, {whole.count(), micros.count()}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// Turns the outcome of parseDaily into a string: the adapter's error code, or "parsed" when
// nothing was thrown. A case that wrongly succeeds then shows up as a plain mismatch.
std::string parseCode(const std::string& data) {
    try {
        CodexUsageAdapter::parseDaily(data);
    } catch (const std::exception& error) {
        return AdapterError::code(error);
    }
    return "parsed";
}

// Makes a day whose tokens are all fresh input, so input equals total and the other counts keep
// their defaults. The model map is not checked against the total; callers keep the two in step.
CodexUsageAdapter::DailyRow row(std::string date, std::int64_t total, std::optional<double> cost,
                                std::map<std::string, CodexUsageAdapter::ModelTokens> models) {
    CodexUsageAdapter::DailyRow out;
    out.date = std::move(date);
    out.input = total;
    out.total = total;
    out.cost = cost;
    out.models = std::move(models);
    return out;
}

// The per-model counterpart of row(), again with all tokens as input. The flag marks usage priced
// with another model's price.
CodexUsageAdapter::ModelTokens tokens(std::int64_t total, bool fallback = false) {
    CodexUsageAdapter::ModelTokens out;
    out.totalTokens = total;
    out.input = total;
    out.isFallback = fallback;
    return out;
}

// Writes one rollout line that names the working directory. The path goes in unescaped, so it must
// not hold quotes or backslashes.
std::string sessionMeta(const std::string& cwd) {
    return R"({"timestamp":"2026-12-19T10:00:00.000Z","type":"session_meta","payload":{"id":"x","cwd":")" +
           cwd + "\"}}\n";
}

} // namespace

// CODEX_HOME decides the home, the only root, and whether the tool is told of it.
TEST(CodexUsageAdapterTest, TheCodexHomeAndWhatTheToolIsTold) {
    // Values that are relative or hold a comma or a newline fall back to the default home. A value
    // equal to the default is accepted but not passed on, and "/data/x/../codex/" is first
    // normalised to "/data/codex", losing the dots and the end slash.
    const struct {
        std::optional<std::string> variable;
        std::string home;
        bool passed;
    } cases[] = {
        {std::nullopt, "/home/ann/.codex", false},       {"relative/codex", "/home/ann/.codex", false},
        {"/data/a,b", "/home/ann/.codex", false},        {"/data/a\nb", "/home/ann/.codex", false},
        {"/home/ann/.codex", "/home/ann/.codex", false}, {"/data/x/../codex/", "/data/codex", true},
    };
    for (const auto& c : cases) {
        auto env = environment("/home/ann");
        if (c.variable)
            env.environment["CODEX_HOME"] = *c.variable;
        auto runner = std::make_shared<ScriptedRunner>();
        CodexUsageAdapter adapter(runner);
        EXPECT_EQ(adapter.roots(env), std::vector<std::string>{c.home}) << c.variable.value_or("(unset)");
        runAsync<AdapterOutput>([&] { return adapter.collect(env); });
        // Three runs are expected even with empty reports: version, daily, session. The ASSERT
        // also guards the indexing below.
        ASSERT_EQ(runner->calls.size(), 3u);
        EXPECT_TRUE(runner->extras[0].empty()) << "the version run gets no extra environment";
        const std::map<std::string, std::string> expected =
            c.passed ? std::map<std::string, std::string>{{"CODEX_HOME", c.home}}
                     : std::map<std::string, std::string>{};
        // Both report runs must get the same setting, or the days and the sessions could come from
        // different homes.
        EXPECT_EQ(runner->extras[1], expected) << c.variable.value_or("(unset)");
        EXPECT_EQ(runner->extras[2], expected) << c.variable.value_or("(unset)");
    }
}

TEST(CodexUsageAdapterTest, DetectAndFingerprint) {
    // An existing sessions or archived_sessions folder is enough, even an empty one; other folders
    // below .codex do not count.
    const struct {
        std::vector<std::string> folders;
        AdapterAvailability expected;
    } detections[] = {
        {{}, AdapterAvailability::noSource()},
        {{".codex/sessions"}, AdapterAvailability::available()},
        {{".codex/archived_sessions"}, AdapterAvailability::available()},
        {{".codex/log"}, AdapterAvailability::noSource()},
    };
    for (const auto& c : detections) {
        // A new home for each case keeps one case's folders from making the next one available.
        zentrova::testing::TempDir home;
        for (const auto& folder : c.folders)
            std::filesystem::create_directories(home / folder);
        CodexUsageAdapter adapter(std::make_shared<ScriptedRunner>());
        auto env = environment(home.path().string());
        EXPECT_EQ(runAsync<AdapterAvailability>([&] { return adapter.detect(env); }), c.expected);
    }

    zentrova::testing::TempDir home;
    auto env = environment(home.path().string());
    // With no files the counts are zero, yet the day and the time zone are still there, so the
    // fingerprint changes at midnight or with a new zone even when no file does.
    EXPECT_EQ(CodexUsageAdapter::fingerprintOf(env), "n=0;m=0;b=0;d=2026-12-19;z=UTC");
    // Sixteen days before codexNow, that is 2026-12-03 at 12:00; the limit itself is inclusive.
    const auto edge = codexNow - seconds(16 * 86'400);
    // The three files that count have 5, 3 and 2 bytes, which gives n=3 and b=10. The different
    // sizes make a wrongly counted file visible in the sum.
    setModified(home.write(".codex/sessions/2026/12/19/rollout-a.jsonl", "12345"), codexNow - hours(1));
    setModified(home.write(".codex/archived_sessions/rollout-edge.jsonl", "123"), edge);
    // One second past the limit, so its single byte must be missing from the sum.
    setModified(home.write(".codex/archived_sessions/rollout-old.jsonl", "1"), edge - seconds(1));
    setModified(home.write(".codex/archived_sessions/rollout-b.jsonl", "12"), codexNow - hours(2));
    // This file and the next have a wrong prefix or a wrong extension. They are newer than the
    // real rollouts, so counting either would change m as well as n and b.
    setModified(home.write(".codex/sessions/2026/12/19/notes.jsonl", "1234567"), codexNow);
    setModified(home.write(".codex/sessions/2026/12/19/rollout-c.json", "1234567"), codexNow);
    // The fingerprint holds the newest modification time in whole seconds; here it is that of
    // rollout-a, an hour before codexNow.
    const auto newest = duration_cast<seconds>((codexNow - hours(1)).time_since_epoch()).count();
    EXPECT_EQ(*runAsync<std::optional<std::string>>(
                  [&] { return CodexUsageAdapter(std::make_shared<ScriptedRunner>()).fingerprint(env); }),
              "n=3;m=" + std::to_string(newest) + ";b=10;d=2026-12-19;z=UTC")
        << "the rollout exactly 16 days old counts; an older one and other names do not";
}

// The daily report in the documented shape and in the shape the bundled tool writes, where cached
// input is counted inside "inputTokens" and the day is a formatted date.
TEST(CodexUsageAdapterTest, TheDailyReportInBothShapes) {
    // Here cached input stands beside the input: 4000 + 500 + 1000 + 200 = 5700. The 50 reasoning
    // tokens are not added on top, and the fraction in 5700.9 is cut off.
    const std::string documented = R"({"daily":[{"date":"2026-12-18","inputTokens":4000,"outputTokens":500,
        "cacheReadTokens":1000,"cacheCreationTokens":200,"reasoningOutputTokens":50,"totalTokens":5700.9,
        "costUSD":0.5,"models":{"gpt-5":{"inputTokens":4000,"outputTokens":500,"cacheReadTokens":1000,
        "cacheCreationTokens":200,"totalTokens":5700,"missingPricing":true},"bad":7}}],"totals":{}})";
    // Here 1000 of the 5000 input tokens are cached, so fresh input must come out as 4000, and
    // 4000 + 1000 + 500 = 5500. There is no cache write count in this shape; it reads as 0.
    const std::string bundled = R"({"daily":[{"date":"Dec 18, 2026","inputTokens":5000,
        "cachedInputTokens":1000,"outputTokens":500,"reasoningOutputTokens":50,"totalTokens":5500,
        "costUSD":0.010125,"models":{"gpt-5":{"inputTokens":5000,"cachedInputTokens":1000,"outputTokens":500,
        "reasoningOutputTokens":50,"totalTokens":5500,"isFallback":true}}}],"totals":{"totalTokens":5500}})";

    const auto a = CodexUsageAdapter::parseDaily(documented);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].date, "2026-12-18");
    EXPECT_EQ(
        (std::array{a[0].input, a[0].output, a[0].cacheRead, a[0].cacheWrite, a[0].reasoning, a[0].total}),
        (std::array<std::int64_t, 6>{4000, 500, 1000, 200, 50, 5700}));
    EXPECT_EQ(a[0].cost, 0.5);
    ASSERT_EQ(a[0].models.size(), 1u) << "a model that is not an object is skipped";
    // The values are in field order: total, input, output, cache read, cache write, fallback,
    // missing price.
    EXPECT_EQ(a[0].models.at("gpt-5"),
              (CodexUsageAdapter::ModelTokens{5700, 4000, 500, 1000, 200, false, true}));

    const auto b = CodexUsageAdapter::parseDaily(bundled);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].date, "2026-12-18");
    EXPECT_EQ(
        (std::array{b[0].input, b[0].output, b[0].cacheRead, b[0].cacheWrite, b[0].reasoning, b[0].total}),
        (std::array<std::int64_t, 6>{4000, 500, 1000, 0, 50, 5500}));
    EXPECT_EQ(b[0].models.at("gpt-5"),
              (CodexUsageAdapter::ModelTokens{5500, 4000, 500, 1000, 0, true, false}));

    // A one-digit day is padded, and a date already in key form stays as it is. Text that does not
    // match the whole pattern, such as one with an unknown month or a trailing character, comes
    // back unchanged instead of failing.
    const struct {
        const char* date;
        const char* key;
    } days[] = {{"Jan 05, 2026", "2026-01-05"},   {"Sep 30, 2026", "2026-09-30"},
                {"Dec 1, 2026", "2026-12-01"},    {"2026-01-05", "2026-01-05"},
                {"Foo 05, 2026", "Foo 05, 2026"}, {"Jan 05, 2026x", "Jan 05, 2026x"}};
    for (const auto& d : days)
        EXPECT_EQ(CodexUsageAdapter::dayKey(d.date), d.key) << d.date;

    // The counts of a valid row without its braces and date, so that each case below breaks one
    // thing.
    const std::string row = R"("inputTokens":1,"outputTokens":1,"cacheReadTokens":0,"cacheCreationTokens":0,)"
                            R"("reasoningOutputTokens":0,"totalTokens":2)";
    // Bad JSON, a missing "totals", a "daily" that is no array, a day that is no object and a
    // wrong top level all end in the same code.
    const char* broken[] = {
        "not json", R"({"daily":[]})", R"({"daily":{},"totals":{}})", R"({"daily":[1],"totals":{}})", R"([])",
    };
    for (const char* data : broken)
        EXPECT_EQ(parseCode(data), "parse-incompatible") << data;
    // The last two cases give cacheReadTokens without the cacheCreationTokens that belongs to that
    // shape, and a count written as a string. Neither may be read as zero, since usage would then
    // go missing silently.
    const std::string brokenRows[] = {
        "{" + row + "}",                                                            // no date
        R"({"date":"2026-12-18",)" + row + R"(,"models":{"m":{"inputTokens":1}}})", // no model total
        R"({"date":"2026-12-18",)" + row + R"(,"models":{"m":{}}})",                // empty model
        R"({"date":"2026-12-18","inputTokens":1,"outputTokens":1,"cacheReadTokens":0,"reasoningOutputTokens":0,"totalTokens":2})",
        R"({"date":"2026-12-18","inputTokens":"1","outputTokens":1,"cachedInputTokens":0,"reasoningOutputTokens":0,"totalTokens":2})",
    };
    for (const auto& r : brokenRows)
        EXPECT_EQ(parseCode(R"({"daily":[)" + r + R"(],"totals":{}})"), "parse-incompatible") << r;
    // A negative cost turns into an unknown one and the row survives. The date "d" passes too:
    // parseDaily does not check that a day is a real date, and a row may leave out "models".
    const auto negative =
        CodexUsageAdapter::parseDaily(R"({"daily":[{"date":"d",)" + row + R"(,"costUSD":-1}],"totals":{}})");
    EXPECT_FALSE(negative[0].cost);
}

TEST(CodexUsageAdapterTest, TheSessionReport) {
    // The two times cover both forms, with and without a fraction of a second.
    const auto rows = CodexUsageAdapter::parseSessions(
        R"({"sessions":[{"sessionId":"2026/12/19/rollout-a","lastActivity":"2026-12-19T10:05:02.000Z","totalTokens":31000},
                        {"sessionId":"b","lastActivity":"2026-12-18T09:00:02Z","totalTokens":5}],"totals":{}})");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "2026/12/19/rollout-a");
    EXPECT_EQ(rows[0].lastActivity, sys_days(2026y / December / 19) + hours(10) + minutes(5) + seconds(2));
    EXPECT_EQ(rows[1].total, 5);
    // In order: a "sessions" that is no array, a missing id, a time that cannot be read, a missing
    // total and a row that is null. One bad row fails the whole report.
    const char* broken[] = {
        R"({"sessions":{}})",
        R"({"sessions":[{"lastActivity":"2026-12-19T10:05:02Z","totalTokens":1}]})",
        R"({"sessions":[{"sessionId":"a","lastActivity":"yesterday","totalTokens":1}]})",
        R"({"sessions":[{"sessionId":"a","lastActivity":"2026-12-19T10:05:02Z"}]})",
        R"({"sessions":[null]})",
    };
    for (const char* data : broken)
        EXPECT_THROW(CodexUsageAdapter::parseSessions(data), AdapterError) << data;
}

// Day costs, partial flags, model costs and the windows of the section.
TEST(CodexUsageAdapterTest, TheSectionFromReportRows) {
    // section() is called directly here, without a runner, and the home need not exist because no
    // sessions are passed in.
    auto env = environment("/nonexistent");
    // Given newest first and with days on both sides of the window, so that section() has to sort
    // and filter. The row of 2026-12-13 is the week's first day, and its 7 tokens are part of the
    // week's total.
    const std::vector<CodexUsageAdapter::DailyRow> daily = {
        row("2026-12-19", 1000, 0.4, {{"gpt-5", tokens(1000)}}),
        // Two models and a known cost: the day counts fully, neither model has a cost.
        row("2026-12-18", 3000, 1.0, {{"gpt-5", tokens(2000)}, {"gpt-5-codex", tokens(1000)}}),
        // Tokens but no cost: the day's cost is unknown and the week partial.
        row("2026-12-17", 500, 0.0, {{"gpt-5-mini", tokens(500)}}),
        // The tool fell back to another model's price: known but partial.
        row("2026-12-16", 200, 0.2, {{"gpt-5", tokens(200, true)}}),
        row("2026-12-13", 7, 0.1, {{"gpt-5", tokens(7)}}), // before the week, in the series
        row("2026-12-05", 9, 9.0, {{"gpt-5", tokens(9)}}), // 14 days back: outside everything
        row("2026-12-20", 9, 9.0, {{"gpt-5", tokens(9)}}), // after today
    };
    const auto section = CodexUsageAdapter::section(daily, {}, env, std::string("18.0.11"));
    EXPECT_EQ(section.agent, "codex");
    EXPECT_EQ(section.status, kit::UsageAgentStatus::ok);
    EXPECT_EQ(section.source->tool, "ccusage");
    EXPECT_EQ(section.source->toolVersion, "18.0.11");
    // Fourteen days counting today, whether or not each of them has a row.
    EXPECT_EQ(section.source->coverage,
              (kit::UsageSource::Coverage{"2026-12-06", "2026-12-19", std::nullopt}));
    EXPECT_EQ(section.today->totalTokens, 1000);
    EXPECT_EQ(section.today->costUSD, 0.4);
    EXPECT_EQ(section.today->costPartial, false);
    EXPECT_EQ(section.week->start, "2026-12-13");
    // 1000 + 3000 + 500 + 200 + 7; the rows of 9 tokens fall outside.
    EXPECT_EQ(section.week->totalTokens, 4707);
    // 0.4 + 1.0 + 0.2 + 0.1, with nothing for the day of unknown cost. The sum of doubles needs a
    // comparison with tolerance.
    EXPECT_DOUBLE_EQ(*section.week->costUSD, 1.7);
    EXPECT_EQ(section.week->costPartial, true);
    EXPECT_FALSE(section.week->requestCount);
    // Days without a row are left out and not filled with zeros: the 13th, 16th, 17th, 18th and
    // 19th remain, oldest first.
    ASSERT_EQ(section.series.size(), 5u);
    EXPECT_EQ(section.series.front().start, "2026-12-13");
    EXPECT_EQ(section.series.back().start, "2026-12-19");

    // Keyed by name so that the checks below do not depend on the order of the models.
    std::map<std::string, std::pair<std::int64_t, std::optional<double>>> models;
    for (const auto& m : section.models)
        models[m.model] = {*m.totalTokens, m.costUSD};
    // 1000 + 2000 + 200 + 7 = 3207. One day without a cost of its own is enough to drop the
    // model's whole cost, since a sum over the other days would look complete.
    EXPECT_EQ(models.at("gpt-5"), (std::pair<std::int64_t, std::optional<double>>{3207, std::nullopt}))
        << "shared and fallback days make the model's cost unknown";
    // This model appears just on the shared day, and the next one just on the day with tokens but
    // no cost.
    EXPECT_EQ(models.at("gpt-5-codex").second, std::nullopt);
    EXPECT_EQ(models.at("gpt-5-mini").second, std::nullopt);
    EXPECT_EQ(section.models.front().model, "gpt-5");

    EXPECT_FALSE(section.pricesAsOf) << "without a price table no price date is claimed";
    EXPECT_EQ(section.priceSource, "ccusage price table");
    // The two dates differ on purpose: the costs come from the tool, so the date of its own price
    // table must be reported and not the general one.
    auto table = std::make_shared<UsagePriceTable>();
    table->pricesAsOf = "2026-12-01";
    table->ccusage = UsagePriceTable::CCUsageInfo{"18.0.11", "2026-04-19"};
    env.prices = table;
    EXPECT_EQ(CodexUsageAdapter::section(daily, {}, env, std::nullopt).pricesAsOf, "2026-04-19");

    const auto one = CodexUsageAdapter::section({row("2026-12-19", 10, 0.25, {{"gpt-5", tokens(10)}})}, {},
                                                env, std::nullopt);
    EXPECT_EQ(one.models.at(0).costUSD, 0.25) << "the day's one model carries the day's cost";

    // No rows still give a today and a week with zero tokens, while the cost, its partial flag and
    // the price details stay absent, because nothing was priced.
    const auto empty = CodexUsageAdapter::section({}, {}, env, std::nullopt);
    EXPECT_EQ(empty.today->totalTokens, 0);
    EXPECT_EQ(empty.week->cacheWriteTokens, 0);
    EXPECT_FALSE(empty.week->costUSD);
    EXPECT_FALSE(empty.week->costPartial);
    EXPECT_FALSE(empty.pricesAsOf);
    EXPECT_FALSE(empty.priceSource);
    EXPECT_FALSE(empty.source->toolVersion);
}

TEST(CodexUsageAdapterTest, SessionsAreTheFiftyNewestWithTheirProjects) {
    zentrova::testing::TempDir home;
    // The search has to pass an empty line and a relative working directory before it finds the
    // absolute one.
    home.write(".codex/sessions/2026/12/19/rollout-a.jsonl",
               "\n" + std::string(R"({"type":"session_meta","payload":{"cwd":"relative"}})") + "\n" +
                   sessionMeta("/home/ann/app"));
    home.write(".codex/archived_sessions/rollout-b.jsonl", sessionMeta("/"));
    // The working directory only on the 22nd line that is not empty.
    std::string late = std::string(60, '\n') + "x\n";
    // With the "x" line this makes 21 non-empty lines before the working directory, one more than
    // the limit of 20 needs. The "x" is not JSON, so it must also be tolerated.
    for (int i = 0; i < 20; ++i)
        late += "{}\n";
    home.write(".codex/sessions/2026/12/19/rollout-late.jsonl", late + sessionMeta("/home/ann/late"));
    std::vector<CodexUsageAdapter::SessionRow> rows;
    // Row i is i minutes old and has i tokens, so a row's place in the result can be read from its
    // total.
    for (int i = 0; i < 60; ++i)
        rows.push_back({"s" + std::to_string(i), codexNow - minutes(i), i});
    // Shares its id with the newest row, but is past the limit of 50.
    rows[59].id = "2026/12/19/rollout-a"; // the oldest: dropped
    rows[0].id = "2026/12/19/rollout-a";
    rows[1].id = "2026/12/18/rollout-b"; // found in the archive by its file name
    rows[2].id = "2026/12/19/rollout-late";
    auto env = environment(home.path().string());
    env.showProjectNames = true;
    auto section = CodexUsageAdapter::section({}, rows, env, std::nullopt);
    // Rows 0 to 49 remain, which is why the last one below has 49 tokens.
    ASSERT_EQ(section.sessions.size(), 50u);
    // The report carries hashes of the session id and of the project path, not the texts
    // themselves.
    EXPECT_EQ(section.sessions[0].ref, UsageReportBuilder::shortHash("2026/12/19/rollout-a"));
    EXPECT_EQ(section.sessions[0].projectRef, UsageReportBuilder::shortHash("/home/ann/app"));
    EXPECT_EQ(section.sessions[0].projectName, "app");
    EXPECT_EQ(section.sessions[1].projectRef, UsageReportBuilder::shortHash("/"));
    EXPECT_FALSE(section.sessions[1].projectName) << "a working directory of / names no project";
    EXPECT_FALSE(section.sessions[2].projectRef) << "only the first 20 lines are looked at";
    // No rollout file exists for "s3": the session stays listed, without a project.
    EXPECT_FALSE(section.sessions[3].projectRef);
    EXPECT_EQ(section.sessions[49].totalTokens, 49);

    // With names switched off the hashed reference stays, so sessions can still be grouped by
    // project, and just the readable name goes.
    env.showProjectNames = false;
    section = CodexUsageAdapter::section({}, rows, env, std::nullopt);
    EXPECT_TRUE(section.sessions[0].projectRef);
    EXPECT_FALSE(section.sessions[0].projectName);
}

TEST(CodexUsageAdapterTest, CollectRunsVersionDailyAndSession) {
    zentrova::testing::TempDir home;
    auto env = environment(home.path().string());
    // Noon in UTC is 20:00 in Shanghai, so today is still the 19th; the zone has to reach the tool
    // so that it splits days the same way.
    env.calendar.timeZoneID = "Asia/Shanghai";
    auto runner = std::make_shared<ScriptedRunner>();
    runner->daily = R"({"daily":[{"date":"Dec 19, 2026","inputTokens":30000,"cachedInputTokens":20000,
        "outputTokens":1000,"reasoningOutputTokens":300,"totalTokens":31000,"costUSD":0.025,
        "models":{"gpt-5-codex":{"inputTokens":30000,"cachedInputTokens":20000,"outputTokens":1000,
        "reasoningOutputTokens":300,"totalTokens":31000,"isFallback":false}}}],"totals":{}})";
    CodexUsageAdapter adapter(runner);
    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    ASSERT_EQ(runner->calls.size(), 3u);
    EXPECT_EQ(runner->calls[0], std::vector<std::string>{"--version"});
    // The start day 20261203 is 16 days before today, earlier than the series needs, and is
    // written without dashes.
    EXPECT_EQ(runner->calls[1], (std::vector<std::string>{"codex", "daily", "--json", "--offline", "--since",
                                                          "20261203", "--timezone", "Asia/Shanghai"}));
    EXPECT_EQ(runner->calls[2][1], "session");
    EXPECT_FALSE(output.legacyV1);
    EXPECT_EQ(output.section.source->toolVersion, "18.0.11");
    // 30000 input tokens less the 20000 cached ones.
    EXPECT_EQ(output.section.today->inputTokens, 10000);
    EXPECT_EQ(output.section.today->cacheReadTokens, 20000);
    EXPECT_EQ(output.section.today->totalTokens, 31000);
    EXPECT_EQ(output.section.today->costUSD, 0.025);
    // Fresh tokens are uncached input plus output: 10000 + 1000. Cache reads are left out.
    EXPECT_EQ(output.section.series.at(0).freshTokens, 11000);

    // The version run's failures cost only the version; a blank version is none.
    runner->version = "  \n";
    EXPECT_FALSE(runAsync<AdapterOutput>([&] { return adapter.collect(env); }).section.source->toolVersion);
    runner->versionFailure = CCUsageError::exitStatus(1);
    EXPECT_FALSE(runAsync<AdapterOutput>([&] { return adapter.collect(env); }).section.source->toolVersion);

    // No tool at all: nothing else is run.
    runner->calls.clear();
    // Unlike the exit status above, this version failure ends the collect, because the report runs
    // would need the same absent tool.
    runner->versionFailure = CCUsageError(CCUsageError::Code::notBundled);
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "not-bundled");
    EXPECT_EQ(runner->calls.size(), 1u);
    // Without this reset the collect would stop at the version run and never meet the report
    // failure.
    runner->versionFailure.reset();
    runner->reportFailure = CCUsageError(CCUsageError::Code::timedOut);
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })), "timeout");
}

// An empty daily report while recent rollouts hold token events: the tool no longer reads them.
TEST(CodexUsageAdapterTest, AnEmptyReportOverTokenEventsIsIncompatible) {
    zentrova::testing::TempDir home;
    auto env = environment(home.path().string());
    auto runner = std::make_shared<ScriptedRunner>();
    CodexUsageAdapter adapter(runner);
    // Holds an event that is not about tokens, so an empty report is believable and the section is
    // ok with zero totals.
    const auto rollout = home.write(".codex/sessions/2026/12/19/rollout-a.jsonl",
                                    R"({"type":"event_msg","payload":{"type":"agent_message"}})"
                                    "\n");
    setModified(rollout, codexNow - hours(1));
    auto output = runAsync<AdapterOutput>([&] { return adapter.collect(env); });
    EXPECT_EQ(output.section.status, kit::UsageAgentStatus::ok);
    EXPECT_EQ(output.section.week->totalTokens, 0);

    // The 70,000 spaces put the token event more than 64 KiB into the file, so a check that read
    // just the first 64 KiB would miss it.
    home.write(".codex/sessions/2026/12/19/rollout-a.jsonl",
               std::string(70'000, ' ') + R"({"type":"event_msg","payload":{"type":"token_count"}})" + "\n");
    // Writing the file again gave it the real clock's time, so it has to be put back to an hour
    // before codexNow.
    setModified(rollout, codexNow - hours(1));
    EXPECT_EQ(AdapterError::code(failureOf<AdapterOutput>([&] { return adapter.collect(env); })),
              "parse-incompatible");
    // Default entries name no readable file. The check must answer false for them instead of
    // throwing.
    const auto files = std::vector<UsageFileEntry>(6, UsageFileEntry{});
    EXPECT_FALSE(CodexUsageAdapter::recentFilesMentionTokenCount(files, env))
        << "unreadable files are passed over";
}
