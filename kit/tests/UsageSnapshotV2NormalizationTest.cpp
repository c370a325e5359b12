// What every V2 usage snapshot is cut to before it is stored, sent or shown: normalisation, the text
// cleaners, fitting to a size budget, and first-format snapshots read in V2 form.

#include "kit/Usage/UsageSnapshotV2.hpp"
#include "kit/Usage/UsageText.hpp"
#include "kit/tests/UsageSnapshotV2Fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using namespace std::chrono_literals;

namespace {

// Puts one section into an otherwise valid snapshot, because normalisation is a method of the
// whole snapshot. Whatever changes in the result then comes from the section under test.
UsageSnapshotV2 withSection(UsageAgentSection section) {
    return sampleSnapshotV2("m1", {std::move(section)});
}

// Normalisation drops a section whose agent id is invalid. The check does not end the test, so an
// empty section is returned in that case and callers never index into an empty list.
UsageAgentSection normalizedSection(UsageAgentSection section) {
    auto out = withSection(std::move(section)).normalized();
    EXPECT_EQ(out.agents.size(), 1u);
    return out.agents.empty() ? UsageAgentSection{} : out.agents[0];
}

// Gives a window that is kept as long as `used` lies within 0 to 100 and `observed` is true, so a
// case can spoil one field at a time. The windows share one id, and normalisation keeps several
// with the same id.
UsageQuotaWindow snapshotWindow(std::optional<double> used, bool observed = true) {
    UsageQuotaWindow w;
    w.id = "claude.w";
    w.usedPercent = used;
    if (observed)
        w.observedAt = snapshotTime();
    return w;
}

} // namespace

TEST(UsageSnapshotV2NormalizationTest, SectionsNeedAValidDistinctAgentId) {
    auto first = fullSection("codex", 1, 1, 1);
    first.errorCode = "Bad_Code";
    auto second = fullSection("codex", 1, 1, 1);
    second.status = UsageAgentStatus::partial;
    // Five sections go in and two come out. "Claude" has a capital letter, the id of 33 characters
    // is too long, and the second codex repeats an id. The surviving codex has status ok, not
    // partial, which shows that the first of two duplicates wins.
    auto s = sampleSnapshotV2("m1", {fullSection("Claude", 1, 1, 1), first,
                                     fullSection(std::string(33, 'a'), 1, 1, 1), second,
                                     fullSection("kimi", 1, 1, 1)});
    s.timeZone = "Mars/Olympus_Mons";
    auto n = s.normalized();
    ASSERT_EQ(n.agents.size(), 2u);
    EXPECT_EQ(n.agents[0].agent, "codex");
    EXPECT_EQ(n.agents[0].status, UsageAgentStatus::ok);
    // An error code of the wrong form becomes "unknown" instead of being dropped, so the section
    // still tells that something failed.
    EXPECT_EQ(n.agents[0].errorCode, "unknown");
    EXPECT_EQ(n.agents[1].agent, "kimi");
    EXPECT_EQ(n.timeZone, std::nullopt);
    EXPECT_EQ(n.machineId, s.machineId);
    EXPECT_EQ(n.collector, s.collector);

    for (const auto* zone : {"Asia/Shanghai", "UTC", "America/Argentina/Buenos_Aires"}) {
        s.timeZone = zone;
        EXPECT_EQ(s.normalized().timeZone, zone);
    }
    // An unusable zone is cleared and the snapshot is kept. Names are matched with their case, so
    // "asia/shanghai" fails where "Asia/Shanghai" passes.
    for (const auto* zone : {"", "GMT+08:00", "asia/shanghai", "Nowhere"}) {
        s.timeZone = zone;
        EXPECT_EQ(s.normalized().timeZone, std::nullopt) << zone;
    }
    s.agents.clear();
    EXPECT_TRUE(s.normalized().agents.empty());
}

TEST(UsageSnapshotV2NormalizationTest, SeriesModelsAndSessionsAreCappedAndCleaned) {
    auto section = fullSection("claude", 60, 0, 0);
    std::vector<int> days(20);
    std::iota(days.begin(), days.end(), 1);
    // Shuffled days show that the order of the result comes from normalisation and not from the
    // input. The fixed seed makes each run use the same start.
    std::shuffle(days.begin(), days.end(), std::mt19937(7));
    for (int d : days)
        section.series.push_back({"day", dayText(d), d});
    // This point is later than the days 1 to 20. If hours were accepted it would be the newest
    // point and would push day 7 out.
    section.series.push_back({"hour", dayText(25), 1});
    section.series.push_back({"day", dayText(20), 999, -4, -1}); // a later duplicate loses
    section.models = {
        {" opus\t4 ", std::string("anthropic\n")}, {" \t\n"}, {"r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80"}};
    // The two usable names above come first, so the limit of 20 leaves room for 18 of these, m0 to
    // m17. The blank name is dropped before counting and takes no place.
    for (int m = 0; m < 25; ++m)
        section.models.push_back({"m" + std::to_string(m), std::nullopt, -1, 2, 3, 4, 5, 6, -0.5});
    section.sessions[0].projectName = "/Users/me/code/app\n";
    section.sessions[1].projectName = "C:\\work\\tool/ ";
    section.sessions[2].projectName = "//";
    section.sessions[3].totalTokens = -7;

    auto n = normalizedSection(section);
    // Of 20 different days the newest 14 remain, 7 to 20, oldest first. Day 20 keeps its total of
    // 20 because the first point of a day wins over the later 999.
    ASSERT_EQ(n.series.size(), 14u);
    EXPECT_EQ(n.series.front().start, dayText(7));
    EXPECT_EQ(n.series.back().start, dayText(20));
    EXPECT_EQ(n.series.back().totalTokens, 20);
    EXPECT_TRUE(std::is_sorted(n.series.begin(), n.series.end(),
                               [](const auto& a, const auto& b) { return a.start < b.start; }));

    ASSERT_EQ(n.models.size(), 20u);
    EXPECT_EQ(n.models[0].model, "opus-4");
    EXPECT_EQ(n.models[0].provider, "anthropic");
    // Each character outside the accepted set becomes one hyphen, whatever its length in bytes:
    // both accented letters and the emoji give one each, and the space stays.
    EXPECT_EQ(n.models[1].model, "r-sum- -");
    EXPECT_EQ(n.models[2].model, "m0");
    // A negative count is cleared by itself. The model stays in the list with its request count of
    // 2.
    EXPECT_EQ(n.models[2].totalTokens, std::nullopt);
    EXPECT_EQ(n.models[2].requestCount, 2);
    EXPECT_EQ(n.models[2].costUSD, std::nullopt);
    EXPECT_EQ(n.models.back().model, "m17");

    // The first 50 of 60 sessions are kept in their given order, so ref49 is last. Its padded ref
    // comes through whole.
    ASSERT_EQ(n.sessions.size(), 50u);
    EXPECT_EQ(n.sessions.back().ref, "ref49" + std::string(8, 'r'));
    EXPECT_EQ(n.sessions[0].projectName, "app");
    // The text after the last separator is a blank, so no name is left. The next case, made of
    // separators alone, comes back unchanged.
    EXPECT_EQ(n.sessions[1].projectName, std::nullopt);
    EXPECT_EQ(n.sessions[2].projectName, "//");
    EXPECT_EQ(n.sessions[3].totalTokens, std::nullopt);
    EXPECT_EQ(n.sessions[3].requestCount, 2);
}

TEST(UsageSnapshotV2NormalizationTest, WindowsCountsAndMoney) {
    auto placeholder = snapshotWindow(std::nullopt);
    placeholder.isPlaceholder = true;
    auto unknownUsage = snapshotWindow(std::nullopt);
    unknownUsage.usageKnown = false;
    auto pace = snapshotWindow(40);
    // The two pace windows test the limits from both sides. Minutes and seconds must be above 0
    // and finite, the expected percentage lies within 0 to 100, and the difference within -100 to
    // 100. A value outside is cleared and the window stays.
    pace.windowMinutes = 0;
    pace.expectedUsedPercent = 100.5;
    pace.deltaPercent = -100;
    pace.etaSeconds = 0;
    auto keptPace = snapshotWindow(40);
    keptPace.windowMinutes = 300;
    keptPace.expectedUsedPercent = 0;
    keptPace.deltaPercent = 100.5;
    keptPace.etaSeconds = INFINITY;

    auto section = fullSection("claude", 0, 0, 0);
    // Ten windows go in and five come out: the placeholder, the one marked as unknown usage,
    // `pace`, the one at exactly 100, and `keptPace`. The others fall out for a percentage that is
    // out of range, not a number or missing without a mark, or for having no observation time.
    section.windows = {snapshotWindow(101),
                       placeholder,
                       snapshotWindow(40, false),
                       snapshotWindow(std::nullopt),
                       unknownUsage,
                       snapshotWindow(-0.1),
                       snapshotWindow(std::nan("")),
                       pace,
                       snapshotWindow(100),
                       keptPace};
    // An output count of 0 is a real value and stays, while the negative count and cost are
    // cleared. `costPartial` says something about a cost, so it goes when the cost goes.
    section.today = UsageTotalsV2{.inputTokens = -5, .outputTokens = 0, .costUSD = -1.0, .costPartial = true};
    section.week = UsageTotalsV2{.totalTokens = -1, .costUSD = std::nan(""), .costPartial = false};
    section.activity =
        UsageActivityV2{snapshotTime(), snapshotTime(3600s), std::nullopt, -1, -2, -3, -4.0, false, -5.0};
    section.credits = UsageCredits{.balance = -INFINITY};
    section.extraUsage = UsageExtraUsage{.usedUSD = -1.0, .limitUSD = 0.0};
    section.pricesAsOf = "2025-13-45";
    section.priceSource = "  official API prices\n";

    auto n = normalizedSection(section);
    ASSERT_EQ(n.windows.size(), 5u);
    EXPECT_EQ(n.windows[0].isPlaceholder, true);
    EXPECT_EQ(n.windows[1].usageKnown, false);
    EXPECT_EQ(n.windows[2].windowMinutes, std::nullopt);
    EXPECT_EQ(n.windows[2].expectedUsedPercent, std::nullopt);
    EXPECT_EQ(n.windows[2].deltaPercent, -100);
    EXPECT_EQ(n.windows[2].etaSeconds, std::nullopt);
    EXPECT_EQ(n.windows[3].usedPercent, 100);
    EXPECT_EQ(n.windows[4].windowMinutes, 300);
    EXPECT_EQ(n.windows[4].expectedUsedPercent, 0);
    EXPECT_EQ(n.windows[4].deltaPercent, std::nullopt);
    EXPECT_EQ(n.windows[4].etaSeconds, std::nullopt);

    EXPECT_EQ(n.today, (UsageTotalsV2{.outputTokens = 0}));
    // Totals with no usable value remain as an empty record and do not become null.
    EXPECT_EQ(n.week, UsageTotalsV2{});
    ASSERT_TRUE(n.activity);
    EXPECT_EQ(n.activity->totalTokens, std::nullopt);
    EXPECT_EQ(n.activity->requestCount, std::nullopt);
    EXPECT_EQ(n.activity->remainingMinutes, std::nullopt);
    EXPECT_EQ(n.activity->tokensPerMinute, -4.0); // not a count: left as it is
    // The input said false. Normalisation sets this mark to true whatever was given.
    EXPECT_TRUE(n.activity->isLocalEstimate);
    EXPECT_EQ(n.credits, UsageCredits{});
    EXPECT_EQ(n.extraUsage, (UsageExtraUsage{.limitUSD = 0.0}));
    // The date is checked for its shape of digits and hyphens, not against a calendar, so month 13
    // passes.
    EXPECT_EQ(n.pricesAsOf, "2025-13-45");
    EXPECT_EQ(n.priceSource, "official API prices");

    // The budget alerts' copy agrees on what they read and carries nothing else.
    const auto forAlerts = withSection(section).normalizedForAlerts();
    ASSERT_EQ(forAlerts.agents.size(), 1u);
    const auto& a = forAlerts.agents[0];
    EXPECT_EQ(a.agent, n.agent);
    EXPECT_EQ(a.status, n.status);
    EXPECT_EQ(a.windows, n.windows);
    EXPECT_EQ(a.today, n.today);
    EXPECT_EQ(a.pricesAsOf, n.pricesAsOf);
    EXPECT_FALSE(a.week || a.activity || a.credits || a.extraUsage || a.priceSource);

    // Each text breaks the shape in one way: missing zeros, slashes, a trailing character, and
    // full-width digits, which are not ASCII digits.
    for (const auto* bad : {"2025-1-5", "2025/01/05", "2025-01-05T", "２０２５-01-05"}) {
        section.pricesAsOf = bad;
        EXPECT_EQ(normalizedSection(section).pricesAsOf, std::nullopt) << bad;
    }
}

TEST(UsageSnapshotV2NormalizationTest, TextCleaners) {
    // Null and empty mean that there is no error and give null. A code with a capital letter, an
    // underscore or more than 32 characters gives "unknown".
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> codes = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"no-token-data", "no-token-data"},
        {"parse_error", "unknown"},
        {"Timeout", "unknown"},
        {std::string(32, 'x'), std::string(32, 'x')},
        {std::string(33, 'x'), "unknown"},
    };
    for (const auto& [in, out] : codes)
        EXPECT_EQ(UsageText::errorCode(in), out) << in.value_or("<none>");

    // Disallowed characters turn into hyphens after the ends are trimmed, so inner tabs, line
    // breaks and slashes keep the parts apart. A letter with a combining accent is two code points
    // but yields one hyphen. The result is cut to 64 characters.
    const std::vector<std::pair<std::string, std::optional<std::string>>> models = {
        {"  claude-opus-4 ", "claude-opus-4"},
        {"gpt\t5\nmini", "gpt-5-mini"},
        {"vendor/model:v1@2 (beta) [x]+", "vendor-model:v1@2 (beta) [x]+"},
        {"e\xcc\x81", "-"}, // one character of two code points
        {" \n ", std::nullopt},
        {std::string(70, 'a'), std::string(64, 'a')},
    };
    for (const auto& [in, out] : models)
        EXPECT_EQ(UsageText::modelName(in), out) << in;

    // A path is cut down to its last part, for both kinds of slash. Line breaks are removed and
    // not replaced, so "my" and "project" join up. The limit of 64 counts characters and not
    // bytes: 40 + 1 + 23, where the middle one takes three bytes.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> projects = {
        {std::nullopt, std::nullopt},
        {"/home/me/app\n", "app"},
        {"C:\\code\\tool", "tool"},
        {"work/ ", std::nullopt},
        {"my\r\nproject\u2028", "myproject"},
        {"  spaced name  ", "spaced name"},
        {std::string(40, 'p') + "\xe9\xa1\xb9" + std::string(40, 'q'),
         std::string(40, 'p') + "\xe9\xa1\xb9" + std::string(23, 'q')},
    };
    for (const auto& [in, out] : projects)
        EXPECT_EQ(UsageText::projectName(in), out) << in.value_or("<none>");

    // A hash ref is exactly 12 lower-case hexadecimal digits: a capital letter, 11 digits or 13
    // digits fail.
    EXPECT_TRUE(UsageText::isHashRef("0123456789ab"));
    EXPECT_FALSE(UsageText::isHashRef("0123456789aB"));
    EXPECT_FALSE(UsageText::isHashRef("0123456789a"));
    EXPECT_FALSE(UsageText::isHashRef("0123456789abc"));
}

TEST(UsageSnapshotV2NormalizationTest, FittingGivesUpDataInAFixedOrder) {
    // Fits as it is: nothing but normalisation.
    auto small = sampleSnapshotV2("m1", {fullSection("claude")});
    auto normalized = small.normalized();
    EXPECT_EQ(small.fitting(UsageSnapshotV2::maxPlaintextBytes), normalized);
    EXPECT_EQ(normalized.agents[0].sessions.size(), 50u);
    EXPECT_EQ(normalized.agents[0].models.size(), 20u);

    // Each budget just fits the state after one step.
    auto sized = [](UsageSnapshotV2 s) { return s.encodedSize(); };
    // The steps build on each other: sessions go down to 10, then models to 5, then the series to
    // its newest 7 days. The series is sorted oldest first, so the old days are erased from the
    // front.
    auto afterSessions = normalized;
    afterSessions.agents[0].sessions.resize(10);
    auto afterModels = afterSessions;
    afterModels.agents[0].models.resize(5);
    auto afterSeries = afterModels;
    afterSeries.agents[0].series.erase(afterSeries.agents[0].series.begin(),
                                       afterSeries.agents[0].series.end() - 7);
    EXPECT_EQ(small.fitting(sized(afterSessions)), afterSessions);
    // One byte below the size after a step forces the next step. Models go straight from 20 to 5
    // although a smaller cut would have saved that byte, since a step is taken as a whole.
    EXPECT_EQ(small.fitting(sized(afterSessions) - 1), afterModels);
    EXPECT_EQ(small.fitting(sized(afterModels)), afterModels);
    EXPECT_EQ(small.fitting(sized(afterModels) - 1), afterSeries);

    // Three large sections: the last is given up first, then the one before it.
    auto three = sampleSnapshotV2("m1", {fullSection("claude", 50, 20, 14, 4000),
                                         fullSection("codex", 50, 20, 14, 4000),
                                         fullSection("kimi", 50, 20, 14, 4000)});
    auto fitted = three.fitting(UsageSnapshotV2::maxPlaintextBytes);
    EXPECT_LE(fitted.encodedSize(), UsageSnapshotV2::maxPlaintextBytes);
    ASSERT_EQ(fitted.agents.size(), 3u);
    EXPECT_EQ(fitted.agents[0].sessions.size(), 10u);
    EXPECT_EQ(fitted.agents[0].models.size(), 5u);
    EXPECT_EQ(fitted.agents[0].series.size(), 7u);
    EXPECT_EQ(fitted.agents[0].errorCode, std::nullopt);
    for (std::size_t i = 1; i < 3; ++i) {
        // A section that is given up keeps its place and its agent id, and nothing else of its
        // content. Comparing with a fresh section proves that the source, the observation time and
        // the totals are gone too.
        UsageAgentSection cut;
        cut.agent = three.agents[i].agent;
        cut.status = UsageAgentStatus::partial;
        cut.errorCode = "truncated";
        EXPECT_EQ(fitted.agents[i], cut) << i;
    }

    // The budget is met exactly: one byte less gives up the first section too.
    EXPECT_EQ(three.fitting(fitted.encodedSize()), fitted);
    // With one byte less the first section is truncated as well. The sections cut before it do not
    // change.
    auto allCut = three.fitting(fitted.encodedSize() - 1);
    EXPECT_EQ(allCut.agents[0].errorCode, "truncated");
    EXPECT_EQ(allCut.agents[2], fitted.agents[2]);

    // Nothing fits a budget of 0: every section is truncated; nothing at all is returned normalised.
    auto none = three.fitting(0);
    EXPECT_TRUE(std::all_of(none.agents.begin(), none.agents.end(),
                            [](const auto& s) { return s.errorCode == "truncated" && s.series.empty(); }));
    // The fixture fills in a default section when it is given none, so the list is emptied
    // afterwards.
    auto empty = sampleSnapshotV2("m1");
    empty.agents.clear();
    EXPECT_EQ(empty.fitting(0), empty.normalized());

    // A snapshot without JSON form (a value that is not finite) never fits.
    auto broken = sampleSnapshotV2("m1");
    // The infinite value sits in `tokensPerMinute`, which normalisation leaves as it is, so it
    // reaches the encoder. The size then counts as the largest 64-bit number, above the budget,
    // until truncation removes the activity together with its section.
    broken.agents[0].activity =
        UsageActivityV2{snapshotTime(), snapshotTime(60s), std::nullopt, 1, 1, 1, INFINITY};
    EXPECT_EQ(broken.encodedSize(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(broken.fitting(UsageSnapshotV2::maxPlaintextBytes).agents[0].errorCode, "truncated");
}

TEST(UsageSnapshotV2NormalizationTest, FirstFormatSnapshotsBecomeOneClaudeSection) {
    auto v1 = sampleSnapshot("m1");
    v1.daily = {{"2025-01-02", 10, 5, 2, 40, 57, 0.25}};
    v1.activeBlock = UsageSnapshot::ActivityBlock{
        snapshotTime(-60s), snapshotTime(3600s), snapshotTime(-5s), 500, 0.5, 12.5, 55, 900, 0.9, false};
    auto v2 = UsageSnapshotV2::fromV1(v1);
    EXPECT_EQ(v2.schemaVersion, 2);
    EXPECT_EQ(v2.machineId, "m1");
    EXPECT_EQ(v2.collectedAt, v1.collectedAt);
    EXPECT_FALSE(v2.timeZone);
    EXPECT_FALSE(v2.collector);
    ASSERT_EQ(v2.agents.size(), 1u);
    const auto& s = v2.agents[0];
    EXPECT_EQ(s.agent, "claude");
    EXPECT_EQ(s.status, UsageAgentStatus::ok);
    EXPECT_EQ(s.observedAt, v1.collectedAt);
    EXPECT_EQ(s.source,
              (UsageSource{UsageSourceKind::localLog, std::string("ccusage"), std::string("15.2.0")}));
    EXPECT_EQ(s.dailyQuality, UsageDailyQuality::exact);
    // The first format has a value for some of these fields only. What it does not know stays null
    // here, and is not filled with 0.
    EXPECT_EQ(s.today, (UsageTotalsV2{std::string("2025-01-02"), 10, 20, 40, 30, std::nullopt, 100}));
    // The day's total of 57 is carried over, and the fresh count is 10 + 5 + 2 = 17. The fourth
    // count, 40, makes up the rest of the total and is left out of the fresh sum.
    EXPECT_EQ(s.series, (std::vector<UsageSeriesPoint>{{"day", "2025-01-02", 57, 17}}));
    ASSERT_EQ(s.sessions.size(), 2u);
    EXPECT_EQ(s.sessions[0], (UsageSessionV2{"ref-1", std::string("proj/a"), std::string("项目"),
                                             v1.collectedAt, 1000, std::nullopt, true}));
    // From the block, 500, 55 and 12.5 are carried over. The values 0.5, 900 and 0.9 do not appear
    // in the V2 activity.
    EXPECT_EQ(s.activity, (UsageActivityV2{snapshotTime(-60s), snapshotTime(3600s), snapshotTime(-5s), 500,
                                           std::nullopt, 55, 12.5, true, std::nullopt}));
    EXPECT_TRUE(s.models.empty());
    EXPECT_TRUE(s.windows.empty());
    EXPECT_FALSE(s.pricesAsOf || s.priceSource || s.credits || s.extraUsage);

    v1.activeBlock.reset();
    EXPECT_FALSE(UsageSnapshotV2::claudeSection(v1).activity);
}

TEST(UsageSnapshotV2NormalizationTest, AnotherComputersCountsThatOverflowGiveNoFreshSum) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    auto v1 = sampleSnapshot("m1");
    // The three sums lie around the 64-bit limits: max + 1 is too large, (max - 1) + 1 is exactly
    // max and still valid, and min - 1 is too small. The counts come from another computer, so a
    // sum must not overflow, which is undefined for signed integers in C++.
    v1.daily = {{"2025-01-01", max, 1, 0, 0, 5, 0},
                {"2025-01-02", max - 1, 1, 0, 0, 5, 0},
                {"2025-01-03", min, -1, 0, 0, 5, 0}};
    auto section = UsageSnapshotV2::claudeSection(v1);
    ASSERT_EQ(section.series.size(), 3u);
    // A sum that does not fit gives null for that field, and the day's point stays in the series.
    EXPECT_EQ(section.series[0].freshTokens, std::nullopt);
    EXPECT_EQ(section.series[1].freshTokens, max);
    EXPECT_EQ(section.series[2].freshTokens, std::nullopt);

    // The first format's own sum stops at the 64-bit limits.
    EXPECT_EQ((UsageSnapshot::Totals{"d", max, max, max}.freshTokens()), max);
    EXPECT_EQ((UsageSnapshot::Totals{"d", min, -1, 0}.freshTokens()), min);
    // The true sum here is max. Stopping at the limit after each addition would give max and then
    // max - 1, so the limit must apply to the sum as a whole.
    EXPECT_EQ((UsageSnapshot::Totals{"d", max, 1, -1}.freshTokens()), max);
    EXPECT_EQ((UsageSnapshot::Totals{"d", 10, 20, 30, 40}.freshTokens()), 60);
}
