/*
 * Runs UsagePanelDataBuilder over hand-made snapshots and compares the resulting panel, from agent
 * rows and day bars to health and spend rows. Small helpers make a section, wrap sections in a
 * snapshot and call make with defaults, so that a test spells out only the arguments it is about.
 * Times are offsets from panelNow and days are taken in one calendar, which together decide what
 * counts as today. A few tests call countedTokens, summary and projectRows directly, where a whole
 * snapshot would hide the rule being checked.
 */
#include "kit/Usage/UsagePanelDataBuilder.hpp"

#include "kit/tests/UsagePanelFixtures.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

// Noon of 7 March 2026 in Shanghai.
const auto panelNow = utc(2026, 3, 7, 4);
// Decides where a day begins: local midnight of 7 March is 16:00 UTC on the 6th, so a UTC date
// would put late evening activity on the wrong day.
const auto calendar = shanghai();

// The start date says which day the totals belong to. Its default is the local day of panelNow;
// RowStatusesAndNotes moves it back one day to make the totals out of date.
UsageTotalsV2 totals(std::optional<std::int64_t> total, std::optional<double> cost = std::nullopt,
                     std::string start = "2026-03-07") {
    UsageTotalsV2 t;
    t.start = std::move(start);
    t.totalTokens = total;
    t.costUSD = cost;
    return t;
}

// Observed one minute ago, so the rows made from it are not stale unless a test moves observedAt
// back.
UsageAgentSection reporting(std::string agent, std::optional<std::int64_t> total,
                            std::optional<double> cost = std::nullopt) {
    auto s = section(std::move(agent));
    s.observedAt = panelNow - 1min;
    s.today = totals(total, cost);
    return s;
}

// Collected two minutes before panelNow, well inside the 900 seconds after which a panel counts as
// stale.
UsageSnapshotV2 snapshotOf(std::vector<UsageAgentSection> sections) {
    UsageSnapshotV2 s;
    s.machineId = "m";
    s.collectedAt = panelNow - 2min;
    s.timeZone = "Asia/Shanghai";
    s.agents = std::move(sections);
    return s;
}

// Without an installed set the listed agents are not filtered; an empty set is different and
// removes listed agents that have no section.
UsagePanelData build(const std::optional<UsageSnapshotV2>& snapshot, std::vector<std::string> agents = {},
                     std::optional<std::set<std::string>> installed = std::nullopt,
                     UsageRange range = UsageRange::seven, std::optional<std::string> selected = std::nullopt,
                     UsageSpendPeriod period = UsageSpendPeriod::today) {
    return UsagePanelDataBuilder::make(snapshot, agents, installed, panelNow, calendar, range, selected,
                                       "mac", UsageMenuBarTextMode::tightest, period);
}

// Reduces the rows to their agent names in row order, so that one comparison covers both
// membership and order.
std::vector<std::string> agentsOf(const UsagePanelData& data) {
    std::vector<std::string> out;
    for (const auto& row : data.agents)
        out.push_back(row.agent);
    return out;
}

} // namespace

TEST(UsagePanelDataBuilderTest, WithoutASnapshot) {
    InChinese chinese;
    // codex is listed but not installed, so only claude keeps a row. claude is also the requested
    // selection, yet without a snapshot there is nothing to break down and the selection is
    // dropped.
    auto data = build(std::nullopt, {"codex", "claude"}, std::set<std::string>{"claude"}, UsageRange::seven,
                      "claude");
    EXPECT_EQ(agentsOf(data), (std::vector<std::string>{"claude"}));
    EXPECT_EQ(data.agents[0].statusText, "等待首次上报");
    EXPECT_EQ(data.agents[0].status, UsageAgentRowStatus::noSource);
    EXPECT_EQ(data.updatedText, "等待首次上报");
    EXPECT_EQ(data.empty, UsageEmptyState::noReports());
    EXPECT_EQ(data.selectedAgent, std::nullopt);
    EXPECT_EQ(data.quota, UsageQuotaSection::empty());
    EXPECT_EQ(data.machineName, "mac");
    EXPECT_EQ(data.collectedAt, std::nullopt);
    // The bars exist even without data: seven days ending today, 1 to 7 March. Their tokens are
    // absent rather than 0, so an unknown day cannot pass for a day without usage.
    ASSERT_EQ(data.bars.size(), 7u);
    EXPECT_EQ(data.bars.front().day, "2026-03-01");
    EXPECT_EQ(data.bars.back().day, "2026-03-07");
    EXPECT_EQ(data.bars.back().label, "03-07");
    EXPECT_TRUE(data.bars.back().isToday);
    EXPECT_EQ(data.bars.back().tokens, std::nullopt);

    // With no row left the panel reports that there is no source, not that it waits for a first
    // report.
    EXPECT_EQ(build(std::nullopt, {"codex", "claude"}, std::set<std::string>{}).empty,
              UsageEmptyState::noSource());
    // The caller's order without a snapshot, the agent order with one.
    EXPECT_EQ(agentsOf(build(std::nullopt, {"codex", "claude"})),
              (std::vector<std::string>{"codex", "claude"}));
    EXPECT_EQ(agentsOf(build(snapshotOf({}), {"codex", "claude"})),
              (std::vector<std::string>{"claude", "codex"}));
}

TEST(UsagePanelDataBuilderTest, RowsComeFromListedInstalledAndReportedAgents) {
    InChinese chinese;
    // kimi is not in the installed set, but its section in the snapshot is enough to keep its row.
    // claude is installed without a section, so it waits for its first report.
    auto data =
        build(snapshotOf({reporting("kimi", 10)}), {"claude", "kimi"}, std::set<std::string>{"claude"});
    EXPECT_EQ(agentsOf(data), (std::vector<std::string>{"claude", "kimi"}));
    EXPECT_EQ(data.agents[1].status, UsageAgentRowStatus::ok);
    EXPECT_EQ(data.agents[1].statusText, "正常");
    EXPECT_EQ(data.agents[0].statusText, "等待首次上报");
    // The later of two sections of one agent makes its row.
    auto twice = build(snapshotOf({reporting("codex", 10), reporting("codex", 99)}));
    EXPECT_EQ(twice.agents.size(), 1u);
    EXPECT_EQ(twice.agents[0].todayTokens, 99);
}

TEST(UsagePanelDataBuilderTest, RowStatusesAndNotes) {
    InChinese chinese;
    // The totals start on 6 March, one day before the panel's day. They are withheld from the row,
    // the summary and today's bar, and the week's 500 tokens are withheld from the row too,
    // although those carry the current date.
    auto yesterday = reporting("claude", 100);
    yesterday.today->start = "2026-03-06";
    yesterday.week = totals(500);
    auto data = build(snapshotOf({yesterday}));
    const auto& row = data.agents[0];
    EXPECT_EQ(row.status, UsageAgentRowStatus::noSource);
    EXPECT_EQ(row.statusText, "等待今日数据");
    EXPECT_EQ(row.note, "今天还没有新数据");
    EXPECT_EQ(row.todayTokens, std::nullopt);
    EXPECT_EQ(row.weekTokens, std::nullopt);
    EXPECT_EQ(data.today, UsagePeriodSummary{});
    EXPECT_EQ(data.bars.back().tokens, std::nullopt);
    EXPECT_EQ(data.empty, UsageEmptyState::noSource());

    // A partial read keeps its numbers: the row still shows the 100 tokens, with a note that the
    // previous data was retained.
    auto partial = reporting("codex", 100);
    partial.status = UsageAgentStatus::partial;
    partial.errorCode = "rate-limited";
    auto p = build(snapshotOf({partial})).agents[0];
    EXPECT_EQ(p.status, UsageAgentRowStatus::partial);
    EXPECT_EQ(p.statusText, "读取不完整，已保留上次数据");
    EXPECT_EQ(p.note, "已保留上次数据");
    EXPECT_EQ(p.todayTokens, 100);

    // With a failed section as the only one, its error code reaches both the row's status text and
    // the panel's empty state.
    auto failed = section("dsh", UsageAgentStatus::error);
    failed.errorCode = "E42";
    auto e = build(snapshotOf({failed}));
    EXPECT_EQ(e.agents[0].statusText, "读取失败 · E42");
    ASSERT_TRUE(e.empty);
    EXPECT_EQ(e.empty->kind, UsageEmptyState::Kind::error);
    EXPECT_EQ(e.empty->title, "读取失败");
    EXPECT_EQ(e.empty->detail, "错误码 E42，稍后自动重试");
    EXPECT_EQ(e.empty->action, "立即刷新");
    // Without a code, the word "error" takes its place in the detail text, so the sentence never
    // has a gap.
    failed.errorCode.reset();
    EXPECT_EQ(build(snapshotOf({failed})).empty->detail, "错误码 error，稍后自动重试");

    struct Case {
        UsageAgentStatus status;
        const char* text;
    };
    // These statuses explain themselves in the status text and add no note. The text for a missing
    // source names the agent, the other two do not.
    for (const auto& c : {Case{UsageAgentStatus::noSource, "未检测到 Kimi Code 数据"},
                          Case{UsageAgentStatus::disabled, "已关闭上报"},
                          Case{UsageAgentStatus::unsupported, "本版本暂不支持读取"}}) {
        auto only = build(snapshotOf({section("kimi", c.status)}));
        EXPECT_EQ(only.agents[0].statusText, c.text);
        EXPECT_EQ(only.agents[0].note, std::nullopt);
    }
    EXPECT_EQ(build(snapshotOf({section("kimi", UsageAgentStatus::disabled)})).empty,
              UsageEmptyState::allDisabled());
    InEnglish english;
    EXPECT_EQ(build(snapshotOf({failed})).empty->detail, "Error code error; retrying automatically");
    EXPECT_EQ(build(snapshotOf({section("kimi", UsageAgentStatus::noSource)})).agents[0].statusText,
              "No Kimi Code data found");
}

TEST(UsagePanelDataBuilderTest, SummariesCountedTokensAndFootnote) {
    InChinese chinese;
    auto priced = reporting("claude", 100, 1.5);
    priced.pricesAsOf = "2026-03-01";
    // At noon, s1 was active at 11:00 the same day. s3 has no activity time, so it cannot be
    // placed in the day and is not counted.
    priced.sessions = {{"s1", std::nullopt, "p", panelNow - 1h, 10},
                       {"s2", std::nullopt, "p", panelNow - 13h, 10},
                       {"s3", std::nullopt, "p", std::nullopt, 10}};
    auto data = build(snapshotOf({priced, reporting("codex", 50)}));
    // Both agents give a token count, so 150 is exact. Only claude has a cost, so the 1.5 is
    // marked partial instead of passing for the cost of both.
    EXPECT_EQ(data.today.tokens, (UsageNumberSum{150, false}));
    EXPECT_EQ(data.today.costUSD, 1.5);
    EXPECT_TRUE(data.today.costIsPartial);
    EXPECT_EQ(data.today.priceAsOf, "2026-03-01");
    EXPECT_EQ(data.today.sessionCount, 1); // 13 hours ago is yesterday in Shanghai
    EXPECT_EQ(data.today.requestCount, std::nullopt);
    EXPECT_EQ(data.priceFootnote, "按 2026-03-01 价格折算 · 不是账单 · 部分模型无价");
    {
        InEnglish english;
        EXPECT_EQ(build(snapshotOf({priced, reporting("codex", 50)})).priceFootnote,
                  "At 2026-03-01 prices · not a bill · some models have no price");
    }
    // Without a price date a fixed word fills its place, and with a cost for the only agent the
    // clause about missing prices is dropped. Without a cost there is no footnote.
    EXPECT_EQ(build(snapshotOf({reporting("codex", 50, 2.0)})).priceFootnote, "按 官方 价格折算 · 不是账单");
    EXPECT_EQ(build(snapshotOf({reporting("codex", 50)})).priceFootnote, std::nullopt);

    struct Case {
        UsageTotalsV2 totals;
        std::optional<std::int64_t> counted;
    };
    // Cache reads are not counted: 10 input, 5 output and 0 cache write tokens make 15 of the
    // total of 115.
    UsageTotalsV2 full;
    full.inputTokens = 10;
    full.outputTokens = 5;
    full.cacheWriteTokens = 0;
    full.cacheReadTokens = 100;
    full.totalTokens = 115;
    // With the input missing the parts cannot be added up, so the count comes from the total less
    // the cache reads: 115 - 100 = 15.
    UsageTotalsV2 noInput = full;
    noInput.inputTokens.reset();
    // Without a cache read figure nothing is subtracted and the full 115 counts.
    UsageTotalsV2 totalOnly;
    totalOnly.totalTokens = 115;
    // Cache reads alone say nothing about the counted tokens, so the result is absent, not 0.
    UsageTotalsV2 nothing;
    nothing.cacheReadTokens = 100;
    for (const auto& c :
         {Case{full, 15}, Case{noInput, 15}, Case{totalOnly, 115}, Case{nothing, std::nullopt}})
        EXPECT_EQ(UsagePanelDataBuilder::countedTokens(c.totals), c.counted);

    // One entry counts 115 and the other two have no count, so the sum stays 115 but is marked as
    // a lower bound. The empty session list gives a known count of 0.
    auto summary = UsagePanelDataBuilder::summary(
        {{totalOnly, std::nullopt}, {nothing, std::nullopt}, {std::nullopt}}, {}, panelNow, calendar);
    EXPECT_EQ(summary.tokens, (UsageNumberSum{115, true}));
    // If no entry has a count, as in the next check, the sum is absent and not a lower bound of 0.
    EXPECT_EQ(summary.sessionCount, 0);
    EXPECT_EQ(UsagePanelDataBuilder::summary({{nothing, std::nullopt}}, {}, panelNow, calendar).tokens,
              std::nullopt);
    UsageTotalsV2 requests = totalOnly;
    requests.requestCount = 3;
    EXPECT_EQ(UsagePanelDataBuilder::summary({{requests}, {requests}}, {}, panelNow, calendar).requestCount,
              6);
}

TEST(UsagePanelDataBuilderTest, DayBars) {
    InChinese chinese;
    auto claude = reporting("claude", 40);
    // The fourth value of a point, where present, counts in place of the third: claude adds 200
    // for 5 March, not 300.
    claude.series = {{"day", "2026-03-05", 300, 200}, {"day", "2026-03-06", 0}};
    auto codex = reporting("codex", 70);
    // The point marked "hour" must not reach a day bar; its 999 would otherwise show up on 6
    // March.
    codex.series = {{"day", "2026-03-05", 50}, {"day", "2026-03-07", 90}, {"hour", "2026-03-06", 999}};
    auto data = build(snapshotOf({claude, codex}), {}, std::nullopt, UsageRange::fourteen);
    ASSERT_EQ(data.bars.size(), 14u);
    // Fourteen days including today: seven from 22 to 28 February and seven from 1 to 7 March.
    EXPECT_EQ(data.bars.front().day, "2026-02-22");
    // Index 11 is 5 March. Both agents have a point there, so 200 + 50 = 250 is exact.
    const auto& fifth = data.bars[11];
    EXPECT_EQ(fifth.day, "2026-03-05");
    EXPECT_EQ(fifth.tokens, 250);
    EXPECT_FALSE(fifth.isLowerBound);
    EXPECT_EQ(fifth.segments, (std::vector<UsageDaySegment>{{"claude", 200}, {"codex", 50}}));
    const auto& sixth = data.bars[12];
    EXPECT_EQ(sixth.tokens, 0);
    EXPECT_TRUE(sixth.isLowerBound); // claude counted with 0, codex has no point
    // An agent that counted 0 adds to the sum but gets no segment.
    EXPECT_TRUE(sixth.segments.empty());
    const auto& today = data.bars[13];
    EXPECT_TRUE(today.isToday);
    // claude has no point for today and falls back to today's tokens; codex's point wins over its total.
    EXPECT_EQ(today.segments, (std::vector<UsageDaySegment>{{"claude", 40}, {"codex", 90}}));
    // No agent has a point for this day, so there is no sum that could be a lower bound.
    EXPECT_EQ(data.bars[0].tokens, std::nullopt);
    EXPECT_FALSE(data.bars[0].isLowerBound);
}

TEST(UsagePanelDataBuilderTest, StalenessSelectionAndCoverage) {
    InChinese chinese;
    auto snapshot = snapshotOf({reporting("codex", 10)});
    // The limit is inclusive: at exactly 900 seconds the panel is still current, one second more
    // makes it stale. The age text drops the odd second and still says 15 minutes.
    snapshot.collectedAt = panelNow - 900s;
    EXPECT_FALSE(build(snapshot).isStale);
    snapshot.collectedAt = panelNow - 901s;
    auto stale = build(snapshot);
    EXPECT_TRUE(stale.isStale);
    EXPECT_EQ(stale.updatedText, "15 分钟前更新");

    // The breakdown shows both figures: the total of 115 and the 10 + 5 + 0 = 15 tokens left
    // without the 100 cache reads.
    auto detailed = reporting("codex", 115);
    detailed.today->inputTokens = 10;
    detailed.today->outputTokens = 5;
    detailed.today->cacheWriteTokens = 0;
    detailed.today->cacheReadTokens = 100;
    // The first date of the coverage ends up in the note that tells the user how far back the
    // local logs reach.
    detailed.source = UsageSource{UsageSourceKind::localLog, std::nullopt, std::nullopt, std::nullopt,
                                  UsageSource::Coverage{"2026-02-01", std::nullopt, true}};
    auto data = build(snapshotOf({detailed}), {}, std::nullopt, UsageRange::seven, "codex");
    ASSERT_TRUE(data.selected);
    EXPECT_EQ(data.selected->freshTokens, 15);
    EXPECT_EQ(data.selected->totalTokens, 115);
    EXPECT_EQ(data.selected->name, "Codex");
    EXPECT_EQ(data.selectedAgent, "codex");
    EXPECT_EQ(data.coverageNote, "本机日志只保留到 2026-02-01，更早的数据不计入");
    // claude has no section in this snapshot, so selecting it yields no breakdown instead of
    // falling back to codex.
    EXPECT_EQ(build(snapshotOf({detailed}), {}, std::nullopt, UsageRange::seven, "claude").selected,
              std::nullopt);
}

TEST(UsagePanelDataBuilderTest, ModelRows) {
    auto codex = reporting("codex", 10);
    // Entries of one agent and model merge. The second m1 has a cost but no tokens, so the merged
    // row keeps 100 tokens as a lower bound and takes the cost of 0.5.
    codex.models = {{"m1", std::nullopt, 100},
                    {"b", std::nullopt, 100},
                    {"a", std::nullopt, 100},
                    {"m1", std::nullopt, std::nullopt, std::nullopt, {}, {}, {}, {}, 0.5}};
    auto dsh = reporting("dsh", 10);
    // The same model name under another agent stays a separate row, so five entries give four
    // rows.
    dsh.models = {{"m1", std::nullopt, 200, std::nullopt, {}, {}, {}, {}, 1.0}};
    auto rows = build(snapshotOf({codex, dsh})).models;
    ASSERT_EQ(rows.size(), 4u);
    // Rows go from most to fewest tokens, and the three rows tied at 100 follow by model name: a,
    // b, m1.
    EXPECT_EQ(rows[0], (UsageModelRow{"m1", "dsh", "DeepSeek Harness", 200, 1.0, false}));
    EXPECT_EQ(rows[1].model, "a");
    EXPECT_EQ(rows[2].model, "b");
    EXPECT_EQ(rows[3], (UsageModelRow{"m1", "codex", "Codex", 100, 0.5, true}));

    // Token counts run from 0 to 24 in rising order. The cap of 20 must apply after sorting, so
    // that the rows with 0 to 4 tokens drop out and not the largest ones.
    auto many = reporting("claude", 10);
    for (int i = 0; i < 25; ++i)
        many.models.push_back({"model-" + std::to_string(100 + i), std::nullopt, i});
    auto capped = build(snapshotOf({many})).models;
    ASSERT_EQ(capped.size(), 20u);
    EXPECT_EQ(capped.front().tokens, 24);
    EXPECT_EQ(capped.back().tokens, 5);
}

TEST(UsagePanelDataBuilderTest, SessionAndProjectRows) {
    InChinese chinese;
    auto codex = reporting("codex", 10);
    // The two sessions called "a" belong to different agents, so their ids differ by the agent
    // prefix and both rows stay.
    codex.sessions = {{"a", std::nullopt, "p", panelNow - 2h, 100},
                      {"b", std::nullopt, std::nullopt, std::nullopt, 5},
                      {"c", std::nullopt, "p", panelNow - 1h, std::nullopt}};
    auto dsh = reporting("dsh", 10);
    dsh.sessions = {{"a", std::nullopt, "p", panelNow - 1h, 50}};
    auto data = build(snapshotOf({codex, dsh}));
    std::vector<std::string> ids;
    for (const auto& s : data.sessions)
        ids.push_back(s.id());
    // Latest activity comes first, whatever the token count. codex/c and dsh/a tie at one hour ago
    // and appear in that order; codex/b has no time and goes last.
    EXPECT_EQ(ids, (std::vector<std::string>{"codex/c", "dsh/a", "codex/a", "codex/b"}));
    EXPECT_EQ(data.sessions[0].lastActivityText, "1 小时前");
    EXPECT_EQ(data.sessions[3].lastActivityText, "时间未知");
    EXPECT_EQ(data.sessions[1].agentName, "DeepSeek Harness");

    // One session per minute going back from panelNow, five more than the list holds.
    auto many = reporting("claude", 10);
    for (int i = 0; i < 25; ++i)
        many.sessions.push_back(
            {"s" + std::to_string(i), std::nullopt, std::nullopt, panelNow - std::chrono::minutes(i), 1});
    EXPECT_EQ(build(snapshotOf({many})).sessions.size(), 20u);
}

// A session without a count makes its project's sum absent for good: a later session's count must
// not restart the sum and show the project as if it were complete.
TEST(UsagePanelDataBuilderTest, ProjectSumsStayAbsentOnceASessionHasNoCount) {
    auto row = [](std::optional<std::int64_t> tokens, std::string project = "p") {
        UsageSessionRow s;
        s.projectName = std::move(project);
        s.tokens = tokens;
        return s;
    };
    // The missing count stands in the middle, at the end and at the start, so a sum that depends
    // on the order of the sessions fails at least one case.
    struct Case {
        std::vector<std::optional<std::int64_t>> tokens;
        std::optional<std::int64_t> sum;
    };
    for (const auto& c :
         {Case{{100, std::nullopt, 50}, std::nullopt}, Case{{100, 50, std::nullopt}, std::nullopt},
          Case{{std::nullopt, 100, 50}, std::nullopt}, Case{{100, 50}, 150}}) {
        std::vector<UsageSessionRow> sessions;
        for (auto t : c.tokens)
            sessions.push_back(row(t));
        auto projects = UsagePanelDataBuilder::projectRows(sessions);
        ASSERT_EQ(projects.size(), 1u);
        // A session without tokens still counts as a session, so only the token sum becomes
        // absent.
        EXPECT_EQ(projects[0].sessionCount, static_cast<std::int64_t>(c.tokens.size()));
        EXPECT_EQ(projects[0].tokens, c.sum);
    }
    // Has tokens but no project name, so it makes no row.
    UsageSessionRow unnamed;
    unnamed.tokens = 5;
    auto ordered =
        UsagePanelDataBuilder::projectRows({row(1, "b"), row(1, "a"), row(1, "c"), row(1, "c"), unnamed});
    ASSERT_EQ(ordered.size(), 3u);
    // The two sessions of c add up to 2 and come first; a and b tie at 1 and follow by name, not
    // in input order.
    EXPECT_EQ(ordered[0], (UsageProjectRow{"c", 2, 2}));
    EXPECT_EQ(ordered[1].name, "a");
    EXPECT_EQ(ordered[2].name, "b");
}

TEST(UsagePanelDataBuilderTest, HealthRows) {
    InChinese chinese;
    auto s = section("codex", UsageAgentStatus::error);
    s.errorCode = "E1";
    // The section has no observation time of its own, so the latest of its windows decides: 5
    // minutes ago, not 20. The third window has no time and must not disturb that choice.
    UsageQuotaWindow early;
    early.id = "codex.a";
    early.observedAt = panelNow - 20min;
    UsageQuotaWindow late;
    late.id = "codex.b";
    late.observedAt = panelNow - 5min;
    s.windows = {early, late, UsageQuotaWindow{"codex.c"}};
    auto rows = build(snapshotOf({s, section("dsh")}), {"claude"}).health;
    ASSERT_EQ(rows.size(), 2u); // claude has no section
    EXPECT_EQ(rows[0], (UsageHealthRow{"codex", "Codex", "5 分钟前", "E1", std::nullopt, false}));
    // With neither a section time nor a window time the row says so, and it counts as stale.
    EXPECT_EQ(rows[1].observedText, "未观测");
    EXPECT_TRUE(rows[1].isStale);
    EXPECT_FALSE(rows[1].observed);
    // Once the section has its own time, that one decides: 16 minutes is stale even though a
    // window was seen 5 minutes ago.
    s.observedAt = panelNow - 16min;
    EXPECT_TRUE(build(snapshotOf({s})).health[0].isStale);
}

TEST(UsagePanelDataBuilderTest, SpendRowsPerPeriod) {
    // Neither cost nor tokens to show, so claude gets no row in any period.
    auto zero = reporting("claude", 0, 0.0);
    // A cost of 0.0 with tokens still gives a row, placed after the rows with a real cost.
    auto tokensOnly = reporting("codex", 10, 0.0);
    auto costly = reporting("dsh", 5, 3.0);
    costly.today->costPartial = true;
    costly.week = totals(50, 9.0);
    costly.week->costPartial = true;
    auto cheap = reporting("kimi", 500, 1.0);
    // Observed 16 minutes ago, which marks the row stale but does not remove it.
    cheap.observedAt = panelNow - 16min;
    auto today = build(snapshotOf({zero, tokensOnly, costly, cheap})).spend;
    ASSERT_EQ(today.size(), 3u);
    EXPECT_EQ(today[0], (UsageSpendAgentRow{"dsh", "DeepSeek Harness", 3.0, true, 5, false, false}));
    EXPECT_EQ(today[1].agent, "kimi");
    EXPECT_TRUE(today[1].isStale);
    EXPECT_EQ(today[2].agent, "codex");

    // The week comes from each section's own week totals. Only dsh has them, and today's figures
    // do not stand in for the others.
    auto week = build(snapshotOf({zero, tokensOnly, costly, cheap}), {}, std::nullopt, UsageRange::seven,
                      std::nullopt, UsageSpendPeriod::week)
                    .spend;
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0], (UsageSpendAgentRow{"dsh", "DeepSeek Harness", 9.0, true, 50, false, false}));

    // Both points fall before the month's first day, so claude has no row; its 10 tokens of today
    // do not stand in, unlike in the day bars.
    auto old = reporting("claude", 10);
    old.series = {{"day", "2026-02-04", 1000}, {"day", "2026-02-05", 1000}};
    auto recent = reporting("codex", 10);
    // The month adds up the points: 1000 + 1000 + 20 = 2020, again taking the fourth value where
    // there is one. The point without values adds nothing and does not make the sum a lower bound.
    recent.series = {{"day", "2026-02-06", 1000},
                     {"day", "2026-02-07", 1000},
                     {"day", "2026-03-07", 200, 20},
                     {"day", "2026-03-06"}};
    auto month = build(snapshotOf({old, recent}), {}, std::nullopt, UsageRange::seven, std::nullopt,
                       UsageSpendPeriod::month)
                     .spend;
    ASSERT_EQ(month.size(), 1u); // 29 days before 7 March is 6 February
    EXPECT_EQ(month[0], (UsageSpendAgentRow{"codex", "Codex", std::nullopt, false, 2020, false, false}));
}
