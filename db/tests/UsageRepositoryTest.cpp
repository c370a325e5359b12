/*
 * Checks what the usage repository stores, returns and refuses for daily figures, quota windows,
 * budget alerts, agent statuses and model prices. Each test gets its own database, seeds it
 * through small helpers or the row tables, calls the repository and reads the tables back to
 * compare stored rows with returned ones. Recording a day, a window or a status replaces the whole
 * row, while an alert is inserted once and keeps its first firing time. Bad values must surface as
 * SQLite constraint errors. A second connection, a trigger and a read-only handle cover competing
 * writers and refused writes.
 */
#include "db/Repositories/STRepository.hpp"
#include "db/Repositories/USRepository.hpp"
#include "db/Visibility/KXDBClock.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::sqliteCodeOf;

namespace {

// This is the primary result code, so one value covers CHECK, foreign key and uniqueness failures.
// Extended codes carry it in their low byte, as in 275 & 255 = 19.
constexpr int constraint = 19; // SQLITE_CONSTRAINT

// GoogleTest builds a new fixture for each test, so rows written by one test never reach another.
class UsageRepositoryTest : public ::testing::Test {
protected:
    AccountDatabase account;
    // Members are initialised in declaration order, so account has to stay above this reference.
    KXDB& db = account.db;
    USRepository us() { return db.us(); }

    // A figure passed as nullopt is stored as not reported, which the totals test keeps apart from
    // a reported 0.
    void day(const std::string& machine, const std::string& agent, const std::string& text,
             std::optional<std::int64_t> tokens, std::optional<std::int64_t> cost,
             const std::string& tz = "UTC") {
        USRepository::DayFigures figures;
        figures.tokens = tokens;
        figures.costUSDMicros = cost;
        us().recordUsageDay(machine, agent, text, tz, 1, figures);
    }
    // Reads machine m1 only, so a row of another machine in the result would be a leak. The rows
    // keep the order the repository gave them, which makes each comparison check sorting too.
    std::vector<std::string> days(const std::optional<std::string>& agent,
                                  const std::optional<std::string>& from,
                                  const std::optional<std::string>& to) {
        std::vector<std::string> out;
        for (const UsageDay& row : us().usageDays("m1", agent, from, to))
            out.push_back(row.agentID + "@" + row.day);
        return out;
    }
    // Alerts need an existing budget row, so the alert tests call this first. The creation time
    // also decides the order in which activeBudgets returns the rows.
    UsageBudget budget(const std::string& id, std::int64_t createdMs, bool enabled = true) {
        UsageBudget row;
        row.budgetID = id;
        row.kind = UsageBudgetKind::quotaPercent;
        row.scope = UsageBudgetScope::account;
        row.thresholdPercent = 80;
        row.enabled = enabled;
        row.createdMs = createdMs;
        row.updatedMs = createdMs;
        us().usageBudgets().upsert(row);
        return row;
    }
};

} // namespace

// The days are inserted out of order so that insertion order cannot pass for date order, and the
// m2 row falls on a day that several of the ranges cover.
TEST_F(UsageRepositoryTest, DayRangesAreInclusiveAndPerMachine) {
    day("m1", "claude", "2026-01-03", 30, 3);
    day("m1", "claude", "2026-01-01", 10, 1);
    day("m1", "codex", "2026-01-02", 20, 2);
    day("m2", "claude", "2026-01-02", 99, 99);

    struct Case {
        std::optional<std::string> agent, from, to;
        std::vector<std::string> expected;
    };
    // Either bound may be left open. Equal bounds select that single day, and a reversed range
    // gives an empty list instead of an error.
    const std::vector<Case> cases = {
        {{}, {}, {}, {"claude@2026-01-01", "codex@2026-01-02", "claude@2026-01-03"}},
        {"claude", {}, {}, {"claude@2026-01-01", "claude@2026-01-03"}},
        {{}, "2026-01-02", "2026-01-02", {"codex@2026-01-02"}},
        {{}, "2026-01-03", "2026-01-01", {}},
        {{}, "2026-01-02", {}, {"codex@2026-01-02", "claude@2026-01-03"}},
        {{}, {}, "2026-01-02", {"claude@2026-01-01", "codex@2026-01-02"}},
        {"kimi", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent.value_or("*") + " " + c.from.value_or("-") + ".." + c.to.value_or("-"));
        EXPECT_EQ(days(c.agent, c.from, c.to), c.expected);
    }
    // A day counted in a second time zone is a row of its own and comes back too.
    day("m1", "claude", "2026-01-01", 5, 5, "Asia/Shanghai");
    EXPECT_EQ(us().usageDays("m1", "claude", "2026-01-01", "2026-01-01").size(), 2u);
    EXPECT_TRUE(us().usageDays("nobody").empty());
}

// Recording the same machine, agent, day and time zone again overwrites the row and merges
// nothing.
TEST_F(UsageRepositoryTest, RecordingADayReplacesItsFigures) {
    USRepository::DayFigures figures;
    figures.inputTokens = 1;
    figures.tokens = 3;
    figures.quality = UsageDayQuality::partial;
    figures.isLowerBound = true;
    UsageDay first = us().recordUsageDay("m1", "claude", "2026-01-01", "UTC", 100, figures);
    EXPECT_EQ(us().usageDays().find("m1", "claude", "2026-01-01", "UTC"), first);
    // Empty figures wipe what the first call stored: input tokens 1, tokens 3 and the quality
    // become NULL, the lower-bound flag returns to false, and only the new time 200 is left.
    UsageDay second = us().recordUsageDay("m1", "claude", "2026-01-01", "UTC", 200, {});
    EXPECT_EQ(
        second,
        (UsageDay{"m1", "claude", "2026-01-01", "UTC", {}, {}, {}, {}, {}, {}, {}, {}, false, {}, {}, 200}));
    EXPECT_EQ(us().usageDays().find("m1", "claude", "2026-01-01", "UTC"), second);
    // Days are text, and text sorts by calendar only when months and days are zero-padded:
    // "2026-1-1" would sort after "2026-01-03". The schema therefore rejects the short form.
    EXPECT_EQ(sqliteCodeOf([&] { us().recordUsageDay("m1", "claude", "2026-1-1", "UTC", 1, {}); }),
              constraint);
    USRepository::DayFigures negative;
    negative.costUSDMicros = -1;
    EXPECT_EQ(sqliteCodeOf([&] { us().recordUsageDay("m1", "claude", "2026-01-02", "UTC", 1, negative); }),
              constraint);
}

TEST_F(UsageRepositoryTest, TotalsCountReportedFiguresOnly) {
    // With no rows the total is a pair of zeros, although SUM over nothing is NULL in SQL.
    EXPECT_EQ(us().usageTotal("m1"), (USRepository::Total{0, 0}));
    day("m1", "claude", "2026-01-01", 10, 1'000'000);
    day("m1", "claude", "2026-01-02", std::nullopt, 500'000);
    day("m1", "codex", "2026-01-03", 7, std::nullopt);
    day("m1", "codex", "2026-01-04", 0, 0);
    day("m2", "claude", "2026-01-01", 1000, 1000);
    // Unreported figures add nothing: tokens are 10 + 7 + 0 = 17 and cost is 1,000,000 + 500,000 +
    // 0 = 1,500,000. The m2 row stays out.
    EXPECT_EQ(us().usageTotal("m1"), (USRepository::Total{17, 1'500'000}));
    EXPECT_EQ(us().usageTotal("m1", "claude"), (USRepository::Total{10, 1'500'000}));
    // The start day is inclusive, so 2026-01-02 still contributes its 500,000 while the 10 tokens
    // of the day before drop out.
    EXPECT_EQ(us().usageTotal("m1", std::nullopt, "2026-01-02"), (USRepository::Total{7, 500'000}));
    EXPECT_EQ(us().usageTotal("m1", "codex", "2026-01-05"), (USRepository::Total{0, 0}));
}

TEST_F(UsageRepositoryTest, SavingAWindowTurnsAPlaceholderIntoData) {
    // The seeded row has the flags false, true, false plus a label and an account text, so the
    // test can tell a full replacement from a partial update.
    us().usageWindows().upsert({"m1",
                                "claude",
                                "five_hour",
                                {},
                                {},
                                {},
                                {},
                                {},
                                {},
                                {},
                                {},
                                false,
                                true,
                                false,
                                "label.five",
                                "acct"});
    USRepository::WindowReading reading;
    reading.usedPercent = 42;
    reading.resetsMs = 5000;
    reading.status = UsageWindowStatus::allowed;
    reading.stale = true;
    UsageWindow saved = us().saveUsageWindow("m1", "claude", "five_hour", reading);
    // The flags are now true, false, true. The label and the account text are back at their
    // defaults because a reading does not carry them.
    EXPECT_EQ(saved, (UsageWindow{"m1",
                                  "claude",
                                  "five_hour",
                                  42.0,
                                  {},
                                  5000,
                                  UsageWindowStatus::allowed,
                                  {},
                                  {},
                                  {},
                                  {},
                                  true,
                                  false,
                                  true}));
    EXPECT_EQ(us().usageWindows().find("m1", "claude", "five_hour"), saved);
    // Just above 100 percent is refused, and the row saved before must survive the failed write
    // unchanged.
    reading.usedPercent = 100.5;
    EXPECT_EQ(sqliteCodeOf([&] { us().saveUsageWindow("m1", "claude", "five_hour", reading); }), constraint);
    EXPECT_EQ(us().usageWindows().find("m1", "claude", "five_hour"), saved);
}

// An alert is identified by budget, period and level together. Changing only the level to 90 or
// only the period to 2026-01-02 makes a new event, hence three rows.
TEST_F(UsageRepositoryTest, AlertsAreRecordedOnceAndAcknowledgedAgain) {
    budget("b", 1);
    auto first = us().recordAlertIfNew("b", "2026-01-01", 80, 100);
    EXPECT_EQ(first, (UsageAlertEvent{"b", "2026-01-01", 80, 100, std::nullopt, 1}));
    // An empty result means the alert was already there; the stored firing time stays 100 and does
    // not move to 200.
    EXPECT_EQ(us().recordAlertIfNew("b", "2026-01-01", 80, 200), std::nullopt);
    EXPECT_EQ(us().usageAlertEvents().find("b", "2026-01-01", 80)->firedMs, 100);
    EXPECT_TRUE(us().recordAlertIfNew("b", "2026-01-01", 90, 300));
    EXPECT_TRUE(us().recordAlertIfNew("b", "2026-01-02", 80, 300));
    EXPECT_EQ(us().usageAlertEvents().count(), 3);

    EXPECT_FALSE(us().acknowledgeAlert("b", "2026-01-03", 80, 400));
    EXPECT_TRUE(us().acknowledgeAlert("b", "2026-01-01", 80, 400));
    // Acknowledging twice succeeds twice and the later time wins, so 400 becomes 500. False is
    // kept for an alert that does not exist.
    EXPECT_TRUE(us().acknowledgeAlert("b", "2026-01-01", 80, 500));
    EXPECT_EQ(us().usageAlertEvents().find("b", "2026-01-01", 80)->ackedMs, 500);
    // An acknowledged alert is still recorded: it does not fire again.
    EXPECT_EQ(us().recordAlertIfNew("b", "2026-01-01", 80, 600), std::nullopt);

    // An unknown budget must throw. Returning nullopt here would make a real failure look like a
    // duplicate.
    EXPECT_EQ(sqliteCodeOf([&] { us().recordAlertIfNew("no-budget", "2026-01-01", 80, 1); }), constraint);
    EXPECT_EQ(us().usageAlertEvents().count(), 3);
}

TEST_F(UsageRepositoryTest, AnAlertRecordedByAnotherWriterMeanwhileIsNotAnError) {
    // Another writer's row appears between the lookup and the insert: a trigger on this connection
    // writes it just before our insert runs.
    budget("b", 1);
    // The WHEN clause limits the trigger to the insert under test. The row it writes itself has
    // fired_ms 1, so it does not match the condition again.
    db.execute("CREATE TEMP TRIGGER other_writer BEFORE INSERT ON usage_alert_event "
               "WHEN NEW.fired_ms = 777 BEGIN "
               "INSERT INTO usage_alert_event (budget_id, period_key, level, fired_ms) "
               "VALUES (NEW.budget_id, NEW.period_key, NEW.level, 1); END");
    std::optional<UsageAlertEvent> result;
    // The outer insert now collides with the trigger's row. The collision has to come back as an
    // ordinary duplicate, and the other writer's time of 1 has to stay.
    EXPECT_NO_THROW(result = us().recordAlertIfNew("b", "p", 100, 777));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(us().usageAlertEvents().find("b", "p", 100)->firedMs, 1);
}

TEST_F(UsageRepositoryTest, TwoConnectionsRecordEachAlertExactlyOnce) {
    budget("b", 1);
    // A separate connection to the same file, so the two threads compete through SQLite's locking
    // and not through one shared handle.
    KXDB other(account.dir / "kx.sqlite3", false, false);
    constexpr int alerts = 150;
    std::atomic<int> recorded{0};
    std::atomic<int> failures{0};
    // Both threads try the same 150 periods, so each alert is contested. Errors are counted inside
    // the loop because an exception that leaves a thread function ends the whole process.
    auto writer = [&](KXDB& database) {
        for (int i = 0; i < alerts; ++i) {
            try {
                if (database.us().recordAlertIfNew("b", "period-" + std::to_string(i), 90, i))
                    ++recorded;
            } catch (const KXDBError&) {
                ++failures;
            }
        }
    };
    std::thread first([&] { writer(db); });
    std::thread second([&] { writer(other); });
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // The wins of both threads add up to 150, not 300: for each period exactly one caller is told
    // that the alert is new.
    EXPECT_EQ(recorded.load(), alerts);
    EXPECT_EQ(us().usageAlertEvents().count(), alerts);
}

// The disabled and the deleted budget have the earliest creation times, 5 and 1, so a missing
// filter would put them at the front of the list.
TEST_F(UsageRepositoryTest, ActiveBudgetsAreEnabledLiveOnesOldestFirst) {
    budget("late", 30);
    budget("early", 10);
    budget("off", 5, false);
    budget("gone", 1);
    us().usageBudgets().softDelete(40, std::string("gone"));
    std::vector<std::string> ids;
    for (const UsageBudget& row : us().activeBudgets())
        ids.push_back(row.budgetID);
    EXPECT_EQ(ids, (std::vector<std::string>{"early", "late"}));
}

TEST_F(UsageRepositoryTest, AgentStatusRecordsSightingsOnlyWithData) {
    // An error status is stored and returned like any other, but it is no proof that the agent was
    // used, so no sighting follows.
    UsageAgentStatus error =
        us().upsertAgentStatus("m1", "codex", UsageAgentStatusStatus::error, 50, "spawn-failed");
    EXPECT_EQ(us().usageAgentStatuses().find("m1", "codex"), error);
    EXPECT_EQ(error.schemaVersion, 2);
    EXPECT_FALSE(db.st().seen(EntitySeenEntityType::agent, "codex"));

    // No time is passed here, so the current clock is used; readings taken before and after the
    // call bracket the value without a fixed wait.
    const std::int64_t before = KXDBClock::nowMs();
    us().setUsageAgentStatus("m1", "claude", UsageAgentStatusStatus::ok);
    const std::int64_t after = KXDBClock::nowMs();
    auto seen = db.st().seen(EntitySeenEntityType::agent, "claude");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->seenVia, EntitySeenVia::usage);
    EXPECT_GE(seen->firstSeenMs, before);
    EXPECT_LE(seen->firstSeenMs, after);

    // A partial status counts as data, and the sighting takes the caller's time of 70.
    us().upsertAgentStatus("m1", "kimi", UsageAgentStatusStatus::partial, 70, {}, "local-log", "file",
                           UsageDailyAttribution::exact);
    EXPECT_EQ(db.st().seen(EntitySeenEntityType::agent, "kimi")->lastSeenMs, 70);
    EXPECT_EQ(us().usageAgentStatuses().find("m1", "kimi")->dailyAttribution, UsageDailyAttribution::exact);

    // The narrow write replaces the whole row: what it does not carry becomes NULL.
    UsageAgentStatus full{"m1", "claude", UsageAgentStatusStatus::ok};
    // The balance is 0 and not empty, so the check below proves that a real zero was replaced by
    // NULL.
    full.creditsHas = true;
    full.creditsBalanceMicros = 0;
    full.fingerprintHash = std::string(64, 'f');
    full.activityJSON = "{\"startAt\":1,\"endAt\":2,\"isLocalEstimate\":true}";
    full.via = "api";
    us().usageAgentStatuses().upsert(full);
    UsageAgentStatus narrow = us().setUsageAgentStatus("m1", "claude", UsageAgentStatusStatus::ok, 80);
    EXPECT_EQ(us().usageAgentStatuses().find("m1", "claude"), narrow);
    EXPECT_EQ(narrow.creditsBalanceMicros, std::nullopt);
    EXPECT_EQ(narrow.fingerprintHash, std::nullopt);
    EXPECT_EQ(narrow.activityJSON, std::nullopt);
    EXPECT_EQ(narrow.via, std::nullopt);
}

TEST_F(UsageRepositoryTest, ReplacingPricesKeepsBuiltInOnesAndIsAllOrNothing) {
    auto prices = us().priceModels();
    // A price is keyed by model and source, so model a can hold a built-in price of 1 next to a
    // litellm price of 2.
    prices.upsert({"a", {}, 1, 1, {}, {}, PriceModelSource::builtin});
    prices.upsert({"a", {}, 2, 2, {}, {}, PriceModelSource::litellm});
    prices.upsert({"b", {}, 3, 3, {}, {}, PriceModelSource::override});

    EXPECT_EQ(us().price("a", PriceModelSource::builtin)->inputMicrosPerMtok, 1);
    EXPECT_EQ(us().price("a", PriceModelSource::litellm)->inputMicrosPerMtok, 2);
    EXPECT_FALSE(us().price("b", PriceModelSource::builtin));

    // The first row is valid and the second has a negative price. The failure must undo both the
    // insert of c and the removal of the old prices, leaving the same three rows.
    const std::vector<PriceModel> failing = {{"c", {}, 5, 5, {}, {}, PriceModelSource::litellm},
                                             {"d", {}, -1, 5, {}, {}, PriceModelSource::litellm}};
    EXPECT_EQ(sqliteCodeOf([&] { us().replacePrices(failing); }), constraint);
    EXPECT_EQ(prices.count(), 3);
    EXPECT_TRUE(us().price("b", PriceModelSource::override));
    EXPECT_FALSE(us().price("c", PriceModelSource::litellm));

    // The litellm price of a and the override of b go because the new list lacks them. The
    // built-in price of a is in the list and is overwritten with 9, which leaves two rows.
    us().replacePrices({{"c", {}, 5, 5, {}, {}, PriceModelSource::litellm},
                        {"a", "vendor", 9, 9, {}, {}, PriceModelSource::builtin}});
    EXPECT_EQ(prices.count(), 2);
    EXPECT_EQ(us().price("a", PriceModelSource::builtin)->inputMicrosPerMtok, 9);
    EXPECT_TRUE(us().price("c", PriceModelSource::litellm));

    // An empty list still clears what is not built in, so c goes and the built-in price of a
    // remains.
    us().replacePrices({});
    EXPECT_EQ(prices.count(), 1);
    EXPECT_TRUE(us().price("a", PriceModelSource::builtin));
}

TEST_F(UsageRepositoryTest, WritesFailOnReadOnlyAndClosedDatabases) {
    budget("b", 1);
    KXDB readOnly = account.readOnly();
    USRepository repo = readOnly.us();
    // Even calls that would change nothing must report the read-only error: acknowledging an alert
    // that does not exist may not just return false, and an empty price list may not pass
    // silently.
    const std::vector<std::function<void()>> writes = {
        [&] { repo.recordUsageDay("m", "a", "2026-01-01", "UTC", 1, {}); },
        [&] { repo.saveUsageWindow("m", "a", "w", {}); },
        [&] { repo.recordAlertIfNew("b", "p", 1, 1); },
        [&] { repo.acknowledgeAlert("b", "p", 1, 1); },
        [&] { repo.upsertAgentStatus("m", "a", UsageAgentStatusStatus::ok); },
        [&] { repo.replacePrices({}); },
    };
    for (const auto& write : writes)
        EXPECT_EQ(errorOf(write), KXDBError::readOnly());
    // Reading still works on the read-only handle.
    EXPECT_EQ(repo.usageDays("m").size(), 0u);

    db.close();
    // The repository is obtained inside the lambda, so an error raised while getting it or while
    // querying is caught alike.
    EXPECT_EQ(errorOf([&] { us().usageDays("m"); }), KXDBError::closed());
    EXPECT_EQ(errorOf([&] { us().recordAlertIfNew("b", "p", 1, 1); }), KXDBError::closed());
}
