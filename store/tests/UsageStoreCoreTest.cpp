/*
 * Tests the storage of usage snapshots in both directions: the sections of a snapshot are written
 * into status, day, session, window and sample rows, and a snapshot is rebuilt from such rows. The
 * builders at the top give a complete section, which a test then changes or empties for its case.
 * A snapshot is written as one unit, so a failure in one agent undoes the others. Days are text in
 * year-month-day form, and costs are stored as micros of a dollar.
 */
#include "store/Usage/UsageStoreCore.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "store/tests/UsageTestSupport.hpp"

#include <gtest/gtest.h>

namespace zentrova::store {
namespace {

using namespace testing;
using kit::UsageAgentSection;
using kit::UsageAgentStatus;
using kit::UsageSnapshotV2;

// Twelve lowercase hex digits, a form the store accepts as a session reference; text such as
// not-a-hash is dropped on write.
constexpr const char* hashA = "0123456789ab";
constexpr const char* hashB = "ba9876543210";

kit::UsageTotalsV2 totals(const char* start, std::int64_t tokens, std::optional<double> cost = std::nullopt) {
    kit::UsageTotalsV2 t;
    t.start = start;
    // The parts add up to the total when it divides by 4: 400 gives 200 input, 100 output and 100
    // cache read.
    t.inputTokens = tokens / 2;
    t.outputTokens = tokens / 4;
    t.cacheReadTokens = tokens / 4;
    t.totalTokens = tokens;
    t.requestCount = 3;
    t.costUSD = cost;
    return t;
}

// Series points carry no token split and no cost, so a day known only from the series is stored
// without them.
kit::UsageSeriesPoint point(const char* day, std::int64_t tokens) {
    kit::UsageSeriesPoint p;
    p.start = day;
    p.totalTokens = tokens;
    p.requestCount = 1;
    return p;
}

UsageAgentSection section(const char* agent, UsageAgentStatus status = UsageAgentStatus::ok) {
    UsageAgentSection s;
    s.agent = agent;
    s.status = status;
    s.observedAt = utc(2025, 3, 10, 11);
    s.source = kit::UsageSource{kit::UsageSourceKind::localLog, "reader", "1.0", "cli",
                                kit::UsageSource::Coverage{"2025-03-01", "2025-03-10", false}};
    s.dailyQuality = kit::UsageDailyQuality::exact;
    s.series = {point("2025-03-08", 100), point("2025-03-09", 200), point("2025-03-10", 300)};
    // Differs from the 300 of the series point for the same day, so a test can tell which of the
    // two was stored.
    s.today = totals("2025-03-10", 400, 1.25);
    kit::UsageSessionV2 session;
    session.ref = hashA;
    session.projectRef = hashB;
    session.projectName = "/home/me/work/zentrova";
    session.lastActivityAt = utc(2025, 3, 10, 10);
    session.totalTokens = 50;
    s.sessions = {session};
    kit::UsageQuotaWindow window;
    window.id = std::string(agent) + ".five_hour";
    window.usedPercent = 42;
    window.windowMinutes = 300;
    window.resetsAt = utc(2025, 3, 10, 15);
    window.status = kit::UsageWindowStatus::warning;
    window.observedAt = utc(2025, 3, 10, 11);
    window.source = kit::UsageSource{kit::UsageSourceKind::officialAPI};
    s.windows = {window};
    return s;
}

UsageSnapshotV2 snapshot(std::vector<UsageAgentSection> agents) {
    UsageSnapshotV2 s;
    s.machineId = "m1";
    s.collectedAt = utc(2025, 3, 10, 12);
    s.timeZone = "Asia/Shanghai";
    s.collector = UsageSnapshotV2::Collector{"ZentrovaMac", "77"};
    s.agents = std::move(agents);
    return s;
}

class UsageStoreCoreTest : public ::testing::Test {
protected:
    UsageDatabase data;
    UsageStoreCore store{data.db, utcCalendar(), data.now()};

    std::int64_t count(const std::string& sql) { return data.count(sql); }
    std::vector<db::UsageDay> days(const std::string& agent) { return data.us().usageDays("m1", agent); }
};

TEST_F(UsageStoreCoreTest, WritesEverySectionAndItsRows) {
    // The second argument decides whether project names and references are kept; with false both
    // stay null.
    auto result =
        store.write(snapshot({section("claude"), section("codex", UsageAgentStatus::partial)}), true);
    EXPECT_EQ(result.writtenAgents, (std::vector<std::string>{"claude", "codex"}));
    EXPECT_TRUE(result.failedAgents.empty());

    auto status = data.us().usageAgentStatuses().get(std::string("m1"), std::string("claude"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, db::UsageAgentStatusStatus::ok);
    EXPECT_EQ(status->sourceKind, "local-log");
    EXPECT_EQ(status->dailyQuality, "exact");
    EXPECT_EQ(status->dailyAttribution, db::UsageDailyAttribution::exact);
    EXPECT_EQ(status->via, "cli");
    EXPECT_EQ(status->collectorApp, "ZentrovaMac");
    EXPECT_EQ(status->observedMs, 1741604400000);
    ASSERT_TRUE(status->fingerprintHash);
    EXPECT_EQ(status->fingerprintHash->size(), 64u);
    EXPECT_EQ(status->fingerprintHash->find_first_not_of("0123456789abcdef"), std::string::npos);
    auto partial = data.us().usageAgentStatuses().get(std::string("m1"), std::string("codex"));
    EXPECT_FALSE(partial->fingerprintHash) << "fingerprints belong to ok sections only";

    // Today's full row replaces the series point of the same day.
    auto stored = days("claude");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].tokens, 100);
    EXPECT_FALSE(stored[0].inputTokens);
    EXPECT_FALSE(stored[0].costUSDMicros);
    // 400 comes from today, not 300 from the series; input is 400 / 2 and 1.25 dollars become
    // 1,250,000 micros.
    EXPECT_EQ(stored[2].tokens, 400);
    EXPECT_EQ(stored[2].inputTokens, 200);
    EXPECT_EQ(stored[2].costUSDMicros, 1'250'000);
    EXPECT_FALSE(stored[2].isLowerBound);
    EXPECT_EQ(stored[2].tz, "Asia/Shanghai");
    EXPECT_EQ(stored[2].quality, db::UsageDayQuality::complete);
    // 11:00 UTC, the time the section was observed, not the 12:00 at which the snapshot was
    // collected.
    EXPECT_EQ(stored[2].updatedMs, 1741604400000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_seen WHERE entity_id = 'claude'"), 1);

    auto sessions = data.us().usageSessions().list();
    // Both agents report the same session ref, so two rows mean that the agent is part of a
    // session's identity.
    ASSERT_EQ(sessions.size(), 2u);
    // The section gave a full path; the store keeps its last component.
    EXPECT_EQ(sessions[0].projectName, "zentrova");
    EXPECT_EQ(sessions[0].projectRef, hashB);

    auto window = data.us().usageWindows().get(std::string("m1"), std::string("claude"),
                                               std::string("claude.five_hour"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->status, db::UsageWindowStatus::allowedWarning);
    EXPECT_EQ(window->sourceKind, "official-api");
    EXPECT_TRUE(window->usageKnown);
    EXPECT_FALSE(window->stale);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_window_sample"), 2);
    EXPECT_EQ(store.debugInvariantViolations(), 0);
}

TEST_F(UsageStoreCoreTest, AFailingAgentRollsBackTheWholeSnapshotWithOneEvent) {
    ASSERT_EQ(store.write(snapshot({section("claude")}), true).writtenAgents.size(), 1u);
    // Lets claude's rows go in and then aborts on codex's first day row, so the failure comes
    // after work that has to be undone.
    data.db.execute("CREATE TEMP TRIGGER fail_codex BEFORE INSERT ON usage_day WHEN NEW.agent_id = 'codex' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto changed = section("claude");
    // 999 for the day now stored as 400: had the claude part been committed, its last row would
    // show it.
    changed.series = {point("2025-03-10", 999)};
    changed.today.reset();
    auto result = store.write(snapshot({changed, section("codex")}), true);
    EXPECT_TRUE(result.writtenAgents.empty());
    EXPECT_EQ(result.failedAgents, (std::vector<std::string>{"claude", "codex"}));
    EXPECT_EQ(days("claude").back().tokens, 400) << "the first agent's rows are rolled back too";
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_agent_status WHERE agent_id = 'codex'"), 0);
    // One event for the snapshot, with the machine id as its reason, not one for each agent.
    EXPECT_EQ(count("SELECT COUNT(*) FROM diag_event WHERE kind = 'db_usage_write_failed' "
                    "AND error_domain = 'usage' AND raw_reason = 'm1'"),
              1);
    EXPECT_EQ(store.write(snapshot({}), true), UsageStoreCycleResult{});
}

TEST_F(UsageStoreCoreTest, SectionsWithoutDataChangeOnlyTheirStatusRow) {
    store.write(snapshot({section("claude"), section("codex")}), true);
    const auto seenBefore = count("SELECT last_seen_ms FROM entity_seen WHERE entity_id = 'claude'");
    struct Case {
        UsageAgentStatus status;
        std::optional<std::string> code;
        std::string storedCode;
    };
    // A disabled section gets source-disabled whatever code it came with, while noSource keeps its
    // own code and falls back to no-source without one.
    for (const Case& c : {Case{UsageAgentStatus::disabled, "whatever", "source-disabled"},
                          Case{UsageAgentStatus::noSource, std::nullopt, "no-source"},
                          Case{UsageAgentStatus::noSource, "no-logs", "no-logs"}}) {
        auto s = section("claude", c.status);
        s.errorCode = c.code;
        // Observed later than the first write but without data: the status row changes, while the
        // entity's last seen time must not.
        s.observedAt = utc(2025, 3, 11);
        s.series.clear();
        s.today.reset();
        s.sessions.clear();
        s.windows.clear();
        store.write(snapshot({s}), true);
        auto status = data.us().usageAgentStatuses().get(std::string("m1"), std::string("claude"));
        EXPECT_EQ(status->status, db::UsageAgentStatusStatus::unavailable);
        EXPECT_EQ(status->errorCode, c.storedCode);
        // The rows of the first write survive: an agent that reports nothing does not erase its
        // history.
        EXPECT_EQ(days("claude").size(), 3u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM usage_session WHERE agent_id = 'claude'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM usage_window WHERE agent_id = 'claude'"), 1);
        EXPECT_EQ(count("SELECT last_seen_ms FROM entity_seen WHERE entity_id = 'claude'"), seenBefore);
    }
}

TEST_F(UsageStoreCoreTest, TheDayRangeOfASnapshotReplacesEveryZonesRows) {
    db::USRepository::DayFigures figures;
    figures.tokens = 7;
    for (const char* day : {"2025-02-24", "2025-02-25", "2025-03-01", "2025-03-02", "2025-03-04"})
        data.us().recordUsageDay("m1", "claude", day, "Europe/Berlin", 1, figures);
    // The range runs from the week start, 25 February, to the newest valid day, 3 March; the point
    // with a time of day is not a day and is skipped. Inside the range the Berlin rows of 25
    // February, 1 March and 2 March are removed, although they belong to another zone. The rows of
    // 24 February and 4 March lie outside and stay. The week total widens the range but creates no
    // day row.
    auto s = section("claude");
    s.series = {point("2025-03-01", 10), point("2025-03-03", 30), point("2025-03-03T10:00", 99)};
    s.today.reset();
    s.week = totals("2025-02-25", 40);
    store.write(snapshot({s}), true);
    std::vector<std::pair<std::string, std::string>> left;
    for (const auto& d : days("claude"))
        left.emplace_back(d.day, d.tz);
    EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>{{"2025-02-24", "Europe/Berlin"},
                                                                      {"2025-03-01", "Asia/Shanghai"},
                                                                      {"2025-03-03", "Asia/Shanghai"},
                                                                      {"2025-03-04", "Europe/Berlin"}}));
}

TEST_F(UsageStoreCoreTest, SessionsKeepOnlyHashedReferencesAndNamesWhenAllowed) {
    auto s = section("claude");
    s.sessions.clear();
    for (int i = 0; i < 60; ++i) {
        kit::UsageSessionV2 session;
        char ref[32];
        std::snprintf(ref, sizeof ref, "%012x", i);
        // Index 3 is among the first 50, so its refusal leaves 49 rows; the sessions after the
        // 50th do not fill the gap.
        session.ref = i == 3 ? "not-a-hash" : ref;
        session.projectRef = i % 2 == 0 ? std::optional<std::string>("/plain/path") : std::nullopt;
        session.projectName = "proj";
        s.sessions.push_back(session);
    }
    store.write(snapshot({s}), false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_session"), 49) << "50 considered, one not hashed";
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM usage_session WHERE project_name IS NOT NULL OR project_ref IS NOT NULL"),
        0);
}

TEST_F(UsageStoreCoreTest, ReadsBackTheDocumentedReconstruction) {
    auto written = section("claude");
    written.windows[0].stale = true;
    written.activity =
        kit::UsageActivityV2{utc(2025, 3, 10, 9), utc(2025, 3, 10, 14), utc(2025, 3, 10, 11), 500};
    written.credits = kit::UsageCredits{true, false, 12.5, "USD", std::nullopt};
    written.models = {kit::UsageModelUsage{}};
    written.models[0].model = "m";
    store.write(snapshot({written}), true);
    auto read = store.readSnapshot("m1");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->machineId, "m1");
    // Rebuilt from the observation time, 11:00; the collection time of 12:00 does not come back.
    EXPECT_EQ(read->collectedAt, utc(2025, 3, 10, 11));
    EXPECT_EQ(read->timeZone, "Asia/Shanghai");
    ASSERT_EQ(read->agents.size(), 1u);
    const auto& s = read->agents[0];
    EXPECT_EQ(s.status, UsageAgentStatus::ok);
    auto today = totals("2025-03-10", 400, 1.25);
    // The written section left this unset; reading settles it from the day row, which is not a
    // lower bound.
    today.costPartial = false;
    EXPECT_EQ(s.today, today);
    ASSERT_TRUE(s.week);
    // No week was written. It is summed from the day rows over the seven days ending 10 March: 100
    // + 200 + 400 = 700.
    EXPECT_EQ(s.week->start, "2025-03-04");
    EXPECT_EQ(s.week->totalTokens, 700);
    EXPECT_FALSE(s.week->costUSD) << "two days of the week have no cost";
    ASSERT_EQ(s.series.size(), 3u);
    // The total without cache reads: 400 - 100.
    EXPECT_EQ(s.series[2].freshTokens, 300);
    // The model given above does not come back, unlike activity and credits.
    EXPECT_TRUE(s.models.empty());
    EXPECT_EQ(s.activity, written.activity);
    EXPECT_EQ(s.credits, written.credits);
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0].status, kit::UsageWindowStatus::warning);
    EXPECT_EQ(s.windows[0].stale, true);
    EXPECT_EQ(s.windows[0].source->kind, kit::UsageSourceKind::officialAPI);
    // The window was written without a via, so it takes the one of its agent.
    EXPECT_EQ(s.windows[0].source->via, "cli");
    EXPECT_EQ(s.source->coverage->from, "2025-03-01");
    EXPECT_EQ(s.sessions[0].lastActivityAt, written.sessions[0].lastActivityAt);
    EXPECT_FALSE(store.readSnapshot("other"));
}

TEST_F(UsageStoreCoreTest, ReadingSumsZonesOrdersRowsAndMapsStatuses) {
    auto us = data.us();
    db::USRepository::DayFigures a, b, old;
    a.tokens = 10;
    a.costUSDMicros = 1'000'000;
    b.tokens = 5;
    b.costUSDMicros = 500'000;
    b.isLowerBound = true;
    old.tokens = 1;
    // The same day in two zones is read as one: 10 + 5 = 15 tokens and 1 + 0.5 = 1.5 dollars. One
    // lower-bound row is enough to mark the sum as partial.
    us.recordUsageDay("m1", "codex", "2025-03-07", "UTC", 1, a);
    us.recordUsageDay("m1", "codex", "2025-03-07", "Asia/Tokyo", 1, b);
    us.recordUsageDay("m1", "codex", "2024-11-01", "UTC", 1, old);
    struct Case {
        db::UsageAgentStatusStatus stored;
        std::optional<std::string> code;
        UsageAgentStatus read;
    };
    // Unavailable is split by its code: source-disabled reads as disabled, no-source or no code as
    // noSource. An unknown stored status reads as error, and a code beside ok has no effect on the
    // status.
    const std::vector<Case> cases = {
        {db::UsageAgentStatusStatus::ok, "x", UsageAgentStatus::ok},
        {db::UsageAgentStatusStatus::partial, std::nullopt, UsageAgentStatus::partial},
        {db::UsageAgentStatusStatus::unsupported, std::nullopt, UsageAgentStatus::unsupported},
        {db::UsageAgentStatusStatus::error, std::nullopt, UsageAgentStatus::error},
        {db::UsageAgentStatusStatus::unknown, std::nullopt, UsageAgentStatus::error},
        {db::UsageAgentStatusStatus::unavailable, "source-disabled", UsageAgentStatus::disabled},
        {db::UsageAgentStatusStatus::unavailable, "no-source", UsageAgentStatus::noSource},
        {db::UsageAgentStatusStatus::unavailable, std::nullopt, UsageAgentStatus::noSource},
    };
    for (const auto& c : cases) {
        us.upsertAgentStatus("m1", "codex", c.stored, std::nullopt, c.code);
        EXPECT_EQ(store.readSnapshot("m1")->agents[0].status, c.read) << db::rawValue(c.stored);
    }
    // Sessions and windows are inserted in the reverse of the expected order, so insertion order
    // cannot pass by chance. Sessions come newest first, a tie at 5 goes to the higher ref, and
    // one without a time comes last.
    us.usageSessions().upsert({"m1", "codex", "aaaaaaaaaaaa", {}, {}, {}, {}, {}, {}, {}, std::nullopt});
    us.usageSessions().upsert({"m1", "codex", "bbbbbbbbbbbb", {}, {}, {}, {}, {}, {}, {}, 5});
    us.usageSessions().upsert({"m1", "codex", "cccccccccccc", {}, {}, {}, {}, {}, {}, {}, 5});
    us.usageWindows().upsert({"m1", "codex", "seven_day"});
    us.usageWindows().upsert({"m1", "codex", "five_hour"});

    auto read = store.readSnapshot("m1");
    const auto& s = read->agents[0];
    EXPECT_EQ(read->collectedAt, *data.clock) << "no status row has an observation time";
    ASSERT_EQ(s.series.size(), 1u) << "days older than 90 are not read";
    EXPECT_EQ(s.series[0].totalTokens, 15);
    EXPECT_EQ(s.today->costUSD, 1.5);
    EXPECT_EQ(s.today->costPartial, true);
    // Today is the newest stored day, 7 March, and the week starts six days before it. Days
    // without a row do not blank the week's cost; a row without a cost would.
    EXPECT_EQ(s.week->start, "2025-03-01");
    EXPECT_EQ(s.week->costUSD, 1.5);
    std::vector<std::string> refs, ids;
    for (const auto& x : s.sessions)
        refs.push_back(x.ref);
    for (const auto& w : s.windows)
        ids.push_back(w.id);
    EXPECT_EQ(refs, (std::vector<std::string>{"cccccccccccc", "bbbbbbbbbbbb", "aaaaaaaaaaaa"}));
    EXPECT_EQ(ids, (std::vector<std::string>{"five_hour", "seven_day"}));
    // With no stored source, a window reads as officialClient while the section reads as unknown.
    EXPECT_EQ(s.windows[0].source->kind, kit::UsageSourceKind::officialClient);
    EXPECT_EQ(s.source->kind, kit::UsageSourceKind::unknown);
}

TEST_F(UsageStoreCoreTest, DayHelpers) {
    // The check covers the shape, not the calendar, so month 13 passes here; weekStart needs a
    // real date and returns nothing for it.
    EXPECT_TRUE(UsageStoreCore::isDay("2025-13-01"));
    for (const char* bad : {"2025-1-01", "2025-01-01T", "2025/01/01", "２０２５-01-01"})
        EXPECT_FALSE(UsageStoreCore::isDay(bad)) << bad;
    // The week is the day itself and the six before it. The next case crosses 29 February: 5 March
    // 2024 minus six days is 28 February.
    EXPECT_EQ(UsageStoreCore::weekStart("2025-03-03"), "2025-02-25");
    EXPECT_EQ(UsageStoreCore::weekStart("2024-03-05"), "2024-02-28");
    EXPECT_FALSE(UsageStoreCore::weekStart("2025-13-01"));
    domain::AppCalendar shanghai{"gregorian", "Asia/Shanghai"};
    // 20:00 UTC is already 04:00 on the next day in Shanghai.
    EXPECT_EQ(UsageStoreCore::dayString(0, utc(2025, 3, 10, 20), shanghai), "2025-03-11");
    EXPECT_EQ(UsageStoreCore::dayString(90, utc(2025, 3, 10, 12), utcCalendar()), "2024-12-10");
}

TEST_F(UsageStoreCoreTest, DeletesAllUsageDataAndKeepsCounters) {
    store.write(snapshot({section("claude")}), true);
    data.db.execute(
        "INSERT INTO usage_budget (budget_id, kind, scope, scope_id, threshold_percent, updated_ms, "
        "created_ms) VALUES ('b', 'quota_percent', 'account', '', 80, 1, 1)");
    store.deleteAllUsageData();
    for (const char* table : {"usage_alert_event", "usage_budget", "usage_window_sample", "usage_window",
                              "usage_session", "usage_day", "usage_agent_status"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;

    EXPECT_FALSE(store.counterValue("k"));
    // Zero and negative amounts do not create the counter; the later 3 + 2 gives 5.
    store.incrementCounter("k", 0);
    store.incrementCounter("k", -3);
    EXPECT_FALSE(store.counterValue("k"));
    store.incrementCounter("k", 3);
    store.incrementCounter("k", 2);
    EXPECT_EQ(store.counterValue("k"), 5);
}

TEST_F(UsageStoreCoreTest, SectionJSONWritesDatesAsMilliseconds) {
    auto s = section("claude");
    s.sessions[0].projectName = "a/b";
    const std::string json = UsageStoreCore::sectionJSON(s);
    // Dates become plain numbers, here 11:00 UTC. The checks after it show that slashes stay
    // unescaped and that absent activity gives no text at all, not a JSON null.
    EXPECT_NE(json.find("\"observedAt\":1741604400000"), std::string::npos) << json;
    EXPECT_NE(json.find("a/b"), std::string::npos);
    EXPECT_EQ(UsageStoreCore::activityJSON(std::nullopt), std::nullopt);
}

} // namespace
} // namespace zentrova::store
