/*
 * Checks how the raw JSON reports of a usage tool for days, sessions and blocks are merged into
 * one snapshot. The helpers make small reports, and build() runs them against a fixed clock and
 * the Shanghai time zone, because local days decide what counts as today and this week. A defect
 * in a report raises an error that names the report and the member, while an empty report gives
 * zeros. Session rows go through most of the work: they are joined, sorted, cut to a limit, hashed
 * and matched against hints.
 */
#include "app/Usage/UsageReportBuilder.hpp"

#include "app/Usage/ProjectNameResolver.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace std::chrono;
using platform::Json;

namespace {

// 10:00 on 27 September 2026 in Shanghai.
const auto reportNow = sys_days(2026y / September / 27) + hours(2);

domain::AppCalendar shanghai() {
    domain::AppCalendar calendar;
    calendar.timeZoneID = "Asia/Shanghai";
    return calendar;
}

// All tokens are input, so the row's total agrees with its parts.
Json dayRow(const char* date, std::int64_t tokens, double cost) {
    return Json{
        {"date", date},         {"inputTokens", tokens}, {"outputTokens", 0}, {"cacheCreationTokens", 0},
        {"cacheReadTokens", 0}, {"totalTokens", tokens}, {"totalCost", cost}};
}

// Holds the members a session row needs; the tests erase one or give a bad value to provoke an
// error.
Json usageSession(const char* id, const char* folder, const char* last, std::int64_t tokens = 5) {
    return Json{{"sessionId", id},
                {"projectPath", folder},
                {"lastActivity", last},
                {"totalTokens", tokens},
                {"totalCost", 0.5}};
}

CCUsageReports reports(Json daily, Json sessions, Json blocks = Json{{"blocks", Json::array()}}) {
    return {"18.0.11", daily.dump(), sessions.dump(), blocks.dump()};
}

// The name lookup is replaced by one that puts "name:" before its argument, so a test can see
// exactly which folder the builder asked about.
kit::UsageSnapshot build(const CCUsageReports& r, std::optional<std::vector<PeltoSessionHint>> hints = {},
                         bool names = true) {
    return UsageReportBuilder::build(r, "m1", reportNow, shanghai(), names, hints,
                                     [](const std::string& folder) { return "name:" + folder; });
}

// Returns "no error" when the build succeeds, so an expected defect that goes unnoticed shows up
// as a plain mismatch. Other exception types pass through and fail the test.
std::string reportFailure(const CCUsageReports& r) {
    try {
        build(r);
    } catch (const UsageReportError& error) {
        return error.invalidReport();
    }
    return "no error";
}

const Json noSessions = Json{{"sessions", Json::array()}};

} // namespace

// The other tests compare refs with shortHash itself and would still pass if the hash changed.
// This literal is what keeps refs the same from one release to the next.
TEST(UsageReportBuilderTest, ShortHash) {
    EXPECT_EQ(UsageReportBuilder::shortHash("abc"), "ba7816bf8f01");
}

TEST(UsageReportBuilderTest, DailyRowsMakeTodayTheWeekAndTheWindow) {
    // Tomorrow and the 13th fall outside the 14-day window, which leaves four rows. Two rows bear
    // today's date: today takes the first, with 10 tokens, while the week adds both to the 100 of
    // Monday, making 117. The rows come in mixed order, and the snapshot lists the oldest first.
    Json daily{{"daily",
                {dayRow("2026-09-28", 1, 1), dayRow("2026-09-27", 10, 0.25), dayRow("2026-09-21", 100, 1),
                 dayRow("2026-09-27", 7, 1), dayRow("2026-09-14", 1000, 1), dayRow("2026-09-13", 10000, 1)}},
               {"totals", {{"unpricedModels", {"x-model"}}}}};
    auto snapshot = build(reports(daily, noSessions));
    EXPECT_EQ(snapshot.today.periodStart, "2026-09-27");
    EXPECT_EQ(snapshot.today.totalTokens, 10);
    EXPECT_EQ(snapshot.week.periodStart, "2026-09-21");
    EXPECT_EQ(snapshot.week.totalTokens, 117);
    ASSERT_EQ(snapshot.daily.size(), 4u);
    EXPECT_EQ(snapshot.daily.front().periodStart, "2026-09-14");
    EXPECT_EQ(snapshot.unpricedModels, std::vector<std::string>{"x-model"});
    EXPECT_EQ(snapshot.collector.version, "18.0.11");
    EXPECT_EQ(snapshot.collector.pricingMode, "offline");
    EXPECT_FALSE(snapshot.activeBlock);

    // With no row for the current day, today is still dated and holds zeros instead of borrowing
    // yesterday's figures. Yesterday's 3 tokens count toward the week. A report without totals
    // just means that no unpriced models are known.
    auto empty = build(reports(Json{{"daily", {dayRow("2026-09-26", 3, 0)}}}, noSessions));
    EXPECT_EQ(empty.today.periodStart, "2026-09-27");
    EXPECT_EQ(empty.today.totalTokens, 0);
    EXPECT_EQ(empty.week.totalTokens, 3);
    EXPECT_TRUE(empty.unpricedModels.empty());
}

TEST(UsageReportBuilderTest, DefectsNameTheirReportAndMember) {
    auto missingCost = dayRow("2026-09-27", 1, 0);
    missingCost.erase("totalCost");
    auto dateOnlyNoDay = usageSession("s", "-p", "yesterday");
    auto noTokens = usageSession("s", "-p", "2026-09-27T01:00:00Z");
    noTokens.erase("totalTokens");
    // An active block needs its times; the other values are present so that their absence cannot
    // be the cause.
    Json activeNoTime{{"blocks", {{{"isActive", true}, {"totalTokens", 1}, {"costUSD", 1}}}}};
    struct Case {
        CCUsageReports reports;
        const char* expected;
    };
    // The expected text is the report's name, then a dot and the member, or the name alone when
    // the report as a whole cannot be read. In the first case the blocks report "{}" is a defect
    // as well, as a later case shows, so the answer "daily" also fixes which report is named
    // first. The arrays used as reports here are not empty, because an empty one is accepted.
    const std::vector<Case> cases{
        {{"", "not json", "{}", "{}"}, "daily"},
        {reports(Json{{"daily", {dayRow("2026-09-27", 1, 0)}}}, Json::array({Json::object()})), "session"},
        {reports(Json::array({1}), noSessions), "daily"},
        {reports(Json::object(), noSessions), "daily.daily"},
        {reports(Json{{"daily", {1}}}, noSessions), "daily.row"},
        {reports(Json{{"daily", {missingCost}}}, noSessions), "daily.totalCost"},
        {reports(Json{{"daily", Json::array()}}, Json{{"sessions", {dateOnlyNoDay}}}), "session.fields"},
        {reports(Json{{"daily", Json::array()}}, Json{{"sessions", {noTokens}}}), "session.totalTokens"},
        {reports(Json{{"daily", Json::array()}}, noSessions, Json::object()), "blocks.blocks"},
        {reports(Json{{"daily", Json::array()}}, noSessions, activeNoTime), "blocks.time"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reportFailure(c.reports), c.expected);
}

TEST(UsageReportBuilderTest, SessionsNewestFirstWithHashesNamesAndDaemonMarks) {
    // These 60 sessions are one minute apart, from s0 at 00:00 to s59 at 00:59, and their times
    // carry fractions of a second, which the two later rows lack. Both forms must be read.
    Json rows = Json::array();
    for (int i = 0; i < 60; ++i) {
        char last[64];
        std::snprintf(last, sizeof last, "2026-09-26T%02d:%02d:00.250Z", i / 60, i % 60);
        rows.push_back(usageSession(("s" + std::to_string(i)).c_str(), "-home-ann-app", last));
    }
    rows.push_back(usageSession("tie-a", "-home-ann-app", "2026-09-26T23:00:00Z"));
    rows.push_back(usageSession("tie-b", "-home-ann-app", "2026-09-26T23:00:00Z"));
    auto snapshot = build(reports(Json{{"daily", Json::array()}}, Json{{"sessions", rows}}));
    // Of 62 sessions the newest 50 remain: the two at 23:00, then s59 down to s12.
    ASSERT_EQ(snapshot.recentSessions.size(), 50u);
    EXPECT_EQ(snapshot.recentSessions[0].ref, UsageReportBuilder::shortHash("tie-a"));
    EXPECT_EQ(snapshot.recentSessions[1].ref, UsageReportBuilder::shortHash("tie-b"));
    EXPECT_EQ(snapshot.recentSessions[2].ref, UsageReportBuilder::shortHash("s59"));
    EXPECT_EQ(snapshot.recentSessions[2].projectRef, UsageReportBuilder::shortHash("-home-ann-app"));
    EXPECT_EQ(snapshot.recentSessions[2].projectName, "name:-home-ann-app");
    // With names switched off, the readable project name is left out.
    EXPECT_FALSE(build(reports(Json{{"daily", Json::array()}}, Json{{"sessions", rows}}), {}, false)
                     .recentSessions[0]
                     .projectName);

    const auto last = sys_days(2026y / September / 26) + hours(23);
    // Builds a snapshot with one session, last active at the instant above, and one hint, and
    // returns the mark that session got.
    auto marked = [&](PeltoSessionHint hint) {
        auto one = build(
            reports(Json{{"daily", Json::array()}},
                    Json{{"sessions", {usageSession("tie-a", "-home-ann-app", "2026-09-26T23:00:00Z")}}}),
            std::vector<PeltoSessionHint>{hint});
        return one.recentSessions.at(0).managedByPelto;
    };
    // A matching session id is enough, even when the hint's folder is a different one.
    EXPECT_EQ(marked({"/elsewhere", last, last, "tie-a"}), true);
    // Without an id, the hint's folder has to match the session's dashed folder name, and the
    // activity has to lie close to the hint's time span. Two minutes outside the span still match
    // and three do not, whether the span lies after the activity or before it.
    EXPECT_EQ(marked({"/home/ann/app", last + minutes(2), last + minutes(2), std::nullopt}), true);
    EXPECT_FALSE(marked({"/home/ann/app", last + minutes(3), last + minutes(3), std::nullopt}));
    EXPECT_FALSE(marked({"/home/ann/app", last - hours(1), last - minutes(3), std::nullopt}));
}

TEST(UsageReportBuilderTest, ProjectFolderReportsOfTheBundledTool) {
    // The bundled tool's session report groups by project folder: the folder is in "sessionId", the
    // path a placeholder and the last activity a local day.
    Json rows{usageSession("-home-ann-app", "Unknown Project", "2026-09-26")};
    auto snapshot = build(reports(Json{{"daily", Json::array()}}, Json{{"sessions", rows}}));
    ASSERT_EQ(snapshot.recentSessions.size(), 1u);
    const auto& s = snapshot.recentSessions[0];
    // The ref is taken from the folder and not from the placeholder path; otherwise all projects
    // would share one ref.
    EXPECT_EQ(s.projectRef, UsageReportBuilder::shortHash("-home-ann-app"));
    EXPECT_EQ(s.projectName, "name:-home-ann-app");
    // The last instant of 26 September in Shanghai.
    EXPECT_EQ(s.lastActivityAt, sys_days(2026y / September / 26) + hours(16) - milliseconds(1));
}

// A home with no usage yet: the tool prints an empty array for each report without rows.
TEST(UsageReportBuilderTest, AnEmptyArrayIsAnEmptyReport) {
    // The blocks report may be the bare array or an object with an empty list, and both must give
    // the same snapshot.
    for (const char* blocks : {"[]", R"({"blocks":[]})"}) {
        const auto snapshot = build({"18.0.11", "[]", "[]", blocks});
        EXPECT_EQ(snapshot.today.periodStart, "2026-09-27");
        EXPECT_EQ(snapshot.today.totalTokens, 0);
        EXPECT_EQ(snapshot.week.estimatedCostUSD, 0);
        EXPECT_TRUE(snapshot.daily.empty());
        EXPECT_TRUE(snapshot.recentSessions.empty());
        EXPECT_FALSE(snapshot.activeBlock);
    }
}

// The tool's session report of a folder whose sessions ran sub-agents: the sub-agents' rows, named
// "subagents" with "<folder>/<session>" as their path, join the row of the folder that holds them.
TEST(UsageReportBuilderTest, SubagentRowsCountTowardTheFolderThatHoldsThem) {
    const auto tool = zentrova::testing::TestEnvironment::sourceDir() / "app/tests/fixtures/usage-tree/tool";
    const auto sessions = platform::Files::read(tool / "session.json");
    ASSERT_TRUE(sessions);
    const auto snapshot = build({"18.0.11", R"({"daily":[]})", *sessions, R"({"blocks":[]})"});
    ASSERT_EQ(snapshot.recentSessions.size(), 2u);
    const auto& shop = snapshot.recentSessions[0];
    EXPECT_EQ(shop.projectRef, UsageReportBuilder::shortHash("-home-dev-shop"));
    EXPECT_EQ(shop.projectName, "name:-home-dev-shop");
    // The expected values are written as sums of the parts that were joined, so a result equal to
    // one term shows that the other was lost.
    EXPECT_EQ(shop.totalTokens, 596'420 + 877'220);
    EXPECT_NEAR(shop.estimatedCostUSD, 1.366275 + 2.1556, 1e-9);
    const auto& blog = snapshot.recentSessions[1];
    EXPECT_EQ(blog.projectRef, UsageReportBuilder::shortHash("-home-dev-blog"));
    EXPECT_EQ(blog.totalTokens, 17'950 + 502'000);
    EXPECT_NEAR(blog.estimatedCostUSD, 0.03495 + 0.9435, 1e-9);

    // With rows of each session, the sub-agents join their session's row; without, they stand for it.
    Json rows{usageSession("s1", "-home-ann-app", "2026-09-26T10:00:00Z", 5),
              usageSession("subagents", "-home-ann-app/s1", "2026-09-26T11:00:00Z", 7),
              usageSession("subagents", "-home-ann-app/s2", "2026-09-26T09:00:00Z", 9)};
    const auto joined = build(reports(Json{{"daily", Json::array()}}, Json{{"sessions", rows}}));
    ASSERT_EQ(joined.recentSessions.size(), 2u);
    EXPECT_EQ(joined.recentSessions[0].ref, UsageReportBuilder::shortHash("s1"));
    EXPECT_EQ(joined.recentSessions[0].totalTokens, 12);
    EXPECT_EQ(joined.recentSessions[0].lastActivityAt, sys_days(2026y / September / 26) + hours(11));
    EXPECT_EQ(joined.recentSessions[1].ref, UsageReportBuilder::shortHash("s2"));
    EXPECT_EQ(joined.recentSessions[1].projectRef, UsageReportBuilder::shortHash("-home-ann-app"));
    EXPECT_EQ(joined.recentSessions[1].projectName, "name:-home-ann-app");
}

TEST(UsageReportBuilderTest, ActiveBlock) {
    // The first block is active but marks a gap, and the second is not active, so the search has
    // to go on to the third instead of stopping at the first active one.
    Json blocks{
        {"blocks",
         {{{"isActive", true}, {"isGap", true}},
          {{"isActive", false}},
          {{"isActive", true},
           {"startTime", "2026-09-27T00:00:00.000Z"},
           {"endTime", "2026-09-27T05:00:00Z"},
           {"actualEndTime", "2026-09-27T01:30:00Z"},
           {"totalTokens", 1234.9},
           {"costUSD", 1.5},
           {"burnRate", {{"tokensPerMinute", 12.5}}},
           {"projection", {{"remainingMinutes", 210}, {"totalTokens", 5000}, {"totalCost", 6.25}}}}}}};
    auto block = UsageReportBuilder::activeBlock(blocks);
    ASSERT_TRUE(block);
    // The tool may print token counts with a fraction; 1234.9 is cut to 1234, not rounded up.
    EXPECT_EQ(block->totalTokens, 1234);
    EXPECT_EQ(block->startAt, sys_days(2026y / September / 27));
    // Last activity comes from actualEndTime, 01:30 or 90 minutes after midnight UTC, and not from
    // the planned endTime at 05:00.
    EXPECT_EQ(block->lastActivityAt, sys_days(2026y / September / 27) + minutes(90));
    EXPECT_EQ(block->tokensPerMinute, 12.5);
    EXPECT_EQ(block->remainingMinutes, 210);
    EXPECT_EQ(block->projectedCostUSD, 6.25);
    EXPECT_TRUE(block->isLocalEstimate);

    Json onlyGap{{"blocks", {{{"isActive", true}, {"isGap", true}}}}};
    EXPECT_FALSE(UsageReportBuilder::activeBlock(onlyGap));
    // The projection is optional: without it the block is still reported, with the three values
    // that depend on it left unset.
    blocks["blocks"][2].erase("projection");
    block = UsageReportBuilder::activeBlock(blocks);
    EXPECT_FALSE(block->remainingMinutes || block->projectedTokens || block->projectedCostUSD);
}
