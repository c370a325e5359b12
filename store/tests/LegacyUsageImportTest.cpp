/*
 * Checks the import of older usage data: quota samples from a JSON file go to usage_window_sample,
 * alert settings and marks come from the defaults store, and a cache file is merely backed up and
 * deleted. The steps share one database, and a finished step leaves a marker there even if it
 * found nothing to store. A deferred or failed step leaves no marker and keeps its source, so a
 * later run can take it up again. The last test runs the three steps together and checks that a
 * failure in one does not stop the others.
 */
#include "ImportTestSupport.hpp"
#include "StoreDatabase.hpp"
#include "store/Import/LegacyUsageAlertImport.hpp"
#include "store/Import/LegacyUsageCacheImport.hpp"
#include "store/Import/LegacyUsageImports.hpp"
#include "store/Import/LegacyUsageQuotaHistoryImport.hpp"
#include "store/Usage/UsageBudgetService.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace zentrova;
using store::LegacyImport;
using store::LegacyUsageAlertImport;
using store::LegacyUsageQuotaHistoryImport;
using OutcomeKind = LegacyImport::Outcome::Kind;
using platform::DefaultsValue;

namespace {

// The file names matter beyond the paths, since outcomes list a removed file by its bare name,
// such as quota-history.json.
struct UsageImportFixture : store::fixtures::StoreDatabase {
    store::fixtures::SteppingClock clock;
    std::filesystem::path backups = dir / "backups";
    std::filesystem::path history = dir / "quota-history.json";
    std::filesystem::path cache = dir / "usage-cache-v2.json";
    platform::InMemoryDefaultsStore defaults;

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before an import opens it.
    void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }
    std::pair<LegacyImport::Outcome, LegacyUsageQuotaHistoryImport::Report>
    importHistory(const std::string& machine) {
        return LegacyUsageQuotaHistoryImport::run(db, machine, history, backups, clock.clock());
    }
    // Looks only for the presence of the step's marker, not at its value.
    bool marked(const std::string& step) {
        return store::fixtures::settingValue(db, "migrations.import." + step).has_value();
    }
    std::int64_t samples(const std::string& where = "1") {
        return count("SELECT COUNT(*) FROM usage_window_sample WHERE " + where);
    }
    // Adds n rows one millisecond apart, beginning at from: 720 rows from 1000 cover 1000 to 1719.
    // Agent, window and time must not repeat a stored row.
    void existingSamples(const std::string& agent, const std::string& window, std::int64_t from,
                         std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            db.execute(
                "INSERT INTO usage_window_sample (machine_id, agent_id, window_id, observed_ms, used_percent)"
                " VALUES ('mac-1', ?, ?, ?, 50)",
                {db::SQLiteValue(agent), db::SQLiteValue(window), db::SQLiteValue(from + i)});
    }
    // Supplies a valid agent and window so that a test spells out just the fields it is about. The
    // fields are inserted unchecked, which lets tests build incomplete samples.
    static std::string sample(const std::string& fields) {
        return R"({"agent":"claude","window":"five_hour",)" + fields + "}";
    }
    // Joins the samples as raw text. Version 1 is the one the import accepts; the tests pass 2 to
    // have a file refused.
    static std::string historyOf(const std::vector<std::string>& samples, int version = 1) {
        std::string text = R"({"version":)" + std::to_string(version) + R"(,"samples":[)";
        for (std::size_t i = 0; i < samples.size(); ++i)
            text += (i ? "," : "") + samples[i];
        return text + "]}";
    }
};

// Alert marks are stored as bytes, not as a string value, so the tests must build them the same
// way.
DefaultsValue::Data usageDataOf(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace

// A missing file still completes the step. Without the marker, each later run would have to look
// for the file again.
TEST(LegacyUsageQuotaHistoryImportTest, NoFileMarksTheStepWithNothingToImport) {
    UsageImportFixture fx;
    const auto [outcome, report] = fx.importHistory("mac-1");
    EXPECT_EQ(outcome, LegacyImport::Outcome::nothingToImport());
    EXPECT_EQ(report, (LegacyUsageQuotaHistoryImport::Report{0, false}));
    EXPECT_TRUE(fx.marked("usage_quota_history"));
}

TEST(LegacyUsageQuotaHistoryImportTest, UnreadableHistoriesAreBackedUpAndRemovedUnimported) {
    // The four texts have an unexpected version, a sample without observedAt, no version at all,
    // and no JSON. In the second, the complete first sample is not stored either: one sample with
    // a missing field spoils the whole file.
    const std::string cases[] = {
        UsageImportFixture::historyOf({UsageImportFixture::sample(R"("usedPercent":5,"observedAt":10)")}, 2),
        UsageImportFixture::historyOf({UsageImportFixture::sample(R"("usedPercent":5,"observedAt":10)"),
                                       UsageImportFixture::sample(R"("usedPercent":5)")}),
        R"({"samples":[]})",
        "not json",
    };
    for (const auto& text : cases) {
        UsageImportFixture fx;
        fx.write(fx.history, text);
        const auto [outcome, report] = fx.importHistory("mac-1");
        // The outcome still counts as imported, so the trouble shows in report.undecodable and not
        // in the outcome kind.
        EXPECT_EQ(outcome.kind, OutcomeKind::imported) << text;
        EXPECT_TRUE(report.undecodable) << text;
        EXPECT_EQ(report.imported, 0);
        EXPECT_EQ(fx.samples(), 0);
        EXPECT_FALSE(std::filesystem::exists(fx.history));
        // The source file is gone at this point, so the backup is what preserves the unreadable
        // content.
        EXPECT_EQ(LegacyImport::backups("usage_quota_history", fx.backups).size(), 1U);
    }
}

TEST(LegacyUsageQuotaHistoryImportTest, SamplesAreCheckedTruncatedAndNeverReplaceStoredRows) {
    UsageImportFixture fx;
    // Has the same machine, agent, window and time as the last sample in the file, which carries 1
    // percent instead of 77.
    fx.db.execute(
        "INSERT INTO usage_window_sample (machine_id, agent_id, window_id, observed_ms, used_percent)"
        " VALUES ('mac-1', 'claude', 'five_hour', 500, 77)");
    using F = UsageImportFixture;
    // Here bad values cost only their own sample. The first five are dropped: percentages just
    // outside 0 to 100, an agent ID with a forbidden character, a time of 0.9 that would truncate
    // to 0, and 1e300, which no 64-bit integer can hold. The bounds 0 and 100 themselves are
    // accepted.
    fx.write(fx.history,
             F::historyOf({
                 F::sample(R"("usedPercent":-0.1,"observedAt":100)"),
                 F::sample(R"("usedPercent":100.1,"observedAt":101)"),
                 R"({"agent":"Claude!","window":"five_hour","usedPercent":5,"observedAt":102})",
                 F::sample(R"("usedPercent":5,"observedAt":0.9)"),
                 F::sample(R"("usedPercent":5,"observedAt":1e300)"),
                 F::sample(R"("usedPercent":0,"observedAt":200)"),
                 F::sample(R"("usedPercent":100,"observedAt":12.9,"windowMinutes":300,"resetsAt":9000.7,)"
                           R"("planType":"max","sourceKind":"oauth","extra":true)"),
                 F::sample(R"("usedPercent":1,"observedAt":500)"),
             }));
    const auto [outcome, report] = fx.importHistory("mac-1");
    EXPECT_EQ(outcome, LegacyImport::Outcome::imported({"quota-history.json"}));
    // The sample at 500 passes the checks but meets a stored row, so it is not counted. Two new
    // rows and the existing one make the three found next.
    EXPECT_EQ(report, (LegacyUsageQuotaHistoryImport::Report{2, false}));
    EXPECT_EQ(fx.samples(), 3);
    EXPECT_EQ(fx.samples("observed_ms = 200 AND used_percent = 0"), 1);
    // Fractions are cut, not rounded: 12.9 becomes 12 and 9000.7 becomes 9000. The unknown member
    // "extra" does not make the sample invalid.
    EXPECT_EQ(
        fx.samples("observed_ms = 12 AND used_percent = 100 AND window_minutes = 300 AND resets_ms = 9000"
                   " AND plan_type = 'max' AND source_kind = 'oauth' AND v = 1"),
        1);
    EXPECT_EQ(fx.samples("observed_ms = 500 AND used_percent = 77"), 1);
    EXPECT_FALSE(std::filesystem::exists(fx.history));
}

TEST(LegacyUsageQuotaHistoryImportTest, TouchedSeriesKeepTheirNewest720Rows) {
    UsageImportFixture fx;
    using F = UsageImportFixture;
    // five_hour: 720 rows from elsewhere and one new one; seven_day: 719 and one new one; other: 800
    // untouched rows.
    fx.existingSamples("claude", "five_hour", 1'000, 720);
    fx.existingSamples("claude", "seven_day", 1'000, 719);
    fx.existingSamples("claude", "other", 1'000, 800);
    // Time 5000 is later than the prepared rows, so the new samples are the newest in their series
    // and trimming has to take from the old end.
    fx.write(fx.history,
             F::historyOf({F::sample(R"("usedPercent":5,"observedAt":5000)"),
                           R"({"agent":"claude","window":"seven_day","usedPercent":5,"observedAt":5000})"}));
    // Counts rows added, without subtracting the one that trimming removes.
    EXPECT_EQ(fx.importHistory("mac-1").second.imported, 2);
    // 720 rows and one new one make 721, so the oldest, at 1000, goes. In seven_day, 719 and one
    // make exactly 720 and nothing is removed.
    EXPECT_EQ(fx.samples("window_id = 'five_hour'"), 720);
    EXPECT_EQ(fx.samples("window_id = 'five_hour' AND observed_ms = 1000"), 0);
    EXPECT_EQ(fx.samples("window_id = 'five_hour' AND observed_ms = 5000"), 1);
    EXPECT_EQ(fx.samples("window_id = 'seven_day'"), 720);
    // This series is over the limit too, but the file holds no sample for it, so the import leaves
    // its 800 rows alone.
    EXPECT_EQ(fx.samples("window_id = 'other'"), 800);
}

TEST(LegacyUsageQuotaHistoryImportTest, WithoutAMachineTheHistoryWaitsForALaterRun) {
    UsageImportFixture fx;
    using F = UsageImportFixture;
    fx.write(fx.history, F::historyOf({F::sample(R"("usedPercent":5,"observedAt":5000)")}));

    // Stored samples carry a machine_id, which the file does not provide, so the run has to be put
    // off until a machine is known.
    const auto [waiting, nothing] = fx.importHistory("");
    EXPECT_EQ(waiting, LegacyImport::Outcome::deferred(1));
    EXPECT_EQ(nothing, (LegacyUsageQuotaHistoryImport::Report{}));
    // A deferred run must have no lasting effect: a marker would block the later import, and a
    // removed file would leave it nothing to read.
    EXPECT_FALSE(fx.marked("usage_quota_history"));
    EXPECT_TRUE(std::filesystem::exists(fx.history));
    EXPECT_TRUE(LegacyImport::backups("usage_quota_history", fx.backups).empty());

    EXPECT_EQ(fx.importHistory("mac-1").second.imported, 1);
    EXPECT_EQ(fx.samples("machine_id = 'mac-1'"), 1);
    EXPECT_TRUE(fx.marked("usage_quota_history"));
}

TEST(LegacyUsageCacheImportTest, TheCacheIsOnlyBackedUpAndDeleted) {
    UsageImportFixture fx;
    fx.write(fx.cache, R"({"entries":[1,2,3]})");
    // Taken as a baseline because total_changes() counts the rows changed since the connection
    // opened, including those written while the fixture was set up.
    const auto changesBefore = fx.count("SELECT total_changes()");
    EXPECT_EQ(store::LegacyUsageCacheImport::run(fx.db, fx.cache, fx.backups, fx.clock.clock()),
              LegacyImport::Outcome::imported({"usage-cache-v2.json"}));
    EXPECT_FALSE(std::filesystem::exists(fx.cache));
    EXPECT_EQ(LegacyImport::backups("usage_cache_v2", fx.backups).size(), 1U);
    // The marker is the one row written.
    EXPECT_EQ(fx.count("SELECT total_changes()") - changesBefore, 1);
}

TEST(LegacyUsageAlertImportTest, SettingsReadTheEarlierKindsAndDropUnusableLimits) {
    using Values = LegacyImport::Values;
    // The expected settings list the quota switch, the daily cost switch, the total limit and the
    // limits per agent. Switches accept booleans and the numbers 0 and 1; "NO" and 2 leave the
    // defaults, quota on and cost off. Limits must be numbers above zero, with true read as 1.0
    // and text not parsed. Of the six agents, claude and codex remain: the others have an invalid
    // ID, a text value, zero or a negative number.
    const struct {
        const char* what;
        Values values;
        kit::UsageAlertSettings settings;
    } cases[] = {
        {"nothing", {}, {true, false, std::nullopt, {}}},
        {"booleans",
         {{"usageAlertQuotaEnabled", false}, {"usageAlertDailyCostEnabled", true}},
         {false, true, {}, {}}},
        {"numbers 0 and 1",
         {{"usageAlertQuotaEnabled", 0}, {"usageAlertDailyCostEnabled", 1.0}},
         {false, true, {}, {}}},
        {"other kinds",
         {{"usageAlertQuotaEnabled", "NO"}, {"usageAlertDailyCostEnabled", 2}},
         {true, false, {}, {}}},
        {"total 0", {{"usageAlertDailyCostTotalUSD", 0}}, {true, false, std::nullopt, {}}},
        {"negative total", {{"usageAlertDailyCostTotalUSD", -3.5}}, {true, false, std::nullopt, {}}},
        {"text total", {{"usageAlertDailyCostTotalUSD", "12"}}, {true, false, std::nullopt, {}}},
        {"total", {{"usageAlertDailyCostTotalUSD", 12.5}}, {true, false, 12.5, {}}},
        {"boolean total", {{"usageAlertDailyCostTotalUSD", true}}, {true, false, 1.0, {}}},
        {"agents",
         {{"usageAlertDailyCostAgentUSD",
           DefaultsValue::Dictionary{
               {"claude", 5}, {"codex", 2.5}, {"Bad Id", 3}, {"kimi", "4"}, {"dsh", 0}, {"hermes", -1}}}},
         {true, false, std::nullopt, {{"claude", 5.0}, {"codex", 2.5}}}},
        {"agents not a dictionary",
         {{"usageAlertDailyCostAgentUSD", DefaultsValue::Array{1, 2}}},
         {true, false, {}, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LegacyUsageAlertImport::settings(c.values), c.settings) << c.what;
}

TEST(LegacyUsageAlertImportTest, NoKeyImportsNothing) {
    UsageImportFixture fx;
    const auto [outcome, report] =
        LegacyUsageAlertImport::run(fx.db, "mac-1", fx.defaults, fx.backups, fx.clock.clock());
    EXPECT_EQ(outcome, LegacyImport::Outcome::nothingToImport());
    EXPECT_EQ(report, (LegacyUsageAlertImport::Report{}));
    // No budget row is written when there is nothing to import, so default settings are not stored
    // as if they had been chosen.
    EXPECT_EQ(fx.count("SELECT COUNT(*) FROM usage_budget"), 0);
    EXPECT_TRUE(fx.marked("usage_alerts"));
}

TEST(LegacyUsageAlertImportTest, MarksAloneBringDefaultSettingsAndStoredSettingsWin) {
    const std::string marks = R"({"quotaHighest":{"claude|five_hour|r1":90},"quotaExpiry":{},"costKeys":[]})";
    for (const bool budgetsStored : {false, true}) {
        UsageImportFixture fx;
        // The stored settings differ from the defaults in the cost switch and the total, so an
        // overwrite by the import would show.
        if (budgetsStored)
            store::UsageBudgetService(fx.db, "mac-1", domain::AppCalendar{})
                .save({true, true, 40.0, {}}, kit::UsageDate{std::chrono::milliseconds(1)});
        fx.defaults.set("usageAlertState", usageDataOf(marks));
        // False is also the default for this switch. The first round therefore expects plain
        // default settings, while in the second the stored true must survive.
        fx.defaults.set("usageAlertDailyCostEnabled", false);
        const auto [outcome, report] =
            LegacyUsageAlertImport::run(fx.db, "mac-1", fx.defaults, fx.backups, fx.clock.clock());
        EXPECT_EQ(outcome,
                  LegacyImport::Outcome::imported({"usageAlertDailyCostEnabled", "usageAlertState"}));
        // The first member tells whether settings were written, which happens only without stored
        // ones. The second is 2 in both rounds, so the marks are taken over either way.
        EXPECT_EQ(report, (LegacyUsageAlertImport::Report{!budgetsStored, 2}));
        const auto settings = store::UsageBudgetService(fx.db, "mac-1", domain::AppCalendar{}).settings();
        ASSERT_TRUE(settings);
        const kit::UsageAlertSettings expected =
            budgetsStored ? kit::UsageAlertSettings{true, true, 40.0, {}} : kit::UsageAlertSettings{};
        EXPECT_EQ(*settings, expected);
        // The keys are removed even when the stored settings won; their values are not needed any
        // more.
        EXPECT_TRUE(fx.defaults.keys().empty());
    }
}

TEST(LegacyUsageAlertImportTest, UnreadableMarksAreDroppedSilently) {
    UsageImportFixture fx;
    // Unlike the marks in the test above, quotaExpiry and costKeys are missing, which makes the
    // whole value unreadable. The step still finishes: default settings are written and the mark
    // count is 0.
    fx.defaults.set("usageAlertState", usageDataOf(R"({"quotaHighest":{}})"));
    const auto [outcome, report] =
        LegacyUsageAlertImport::run(fx.db, "mac-1", fx.defaults, fx.backups, fx.clock.clock());
    EXPECT_EQ(outcome.kind, OutcomeKind::imported);
    EXPECT_EQ(report, (LegacyUsageAlertImport::Report{true, 0}));
}

TEST(LegacyUsageImportsTest, EveryStepRunsAndTheProblemsAreNamedOnce) {
    UsageImportFixture fx;
    fx.defaults.set("usageAlertQuotaEnabled", true);
    // An empty object has no version, so this step will finish but report its file as undecodable.
    fx.write(fx.history, "{}");
    fx.write(fx.cache, "{}");
    // Makes each insert into usage_budget fail, which breaks the alerts step alone. As a temporary
    // trigger it belongs to this connection, so the import has to use the same one.
    fx.db.executeScript("CREATE TEMP TRIGGER fail_budget BEFORE INSERT ON main.usage_budget BEGIN"
                        " SELECT RAISE(ABORT, 'refused'); END;");
    const store::LegacyUsageImports::Locations locations{fx.history, fx.cache, fx.backups};

    const auto result =
        store::LegacyUsageImports::run(fx.db, "mac-1", fx.defaults, locations, fx.clock.clock());
    // Two problems of different weight: usage_alerts failed and can be repeated, while
    // usage_quota_history is complete and merely had unreadable input.
    ASSERT_EQ(result.problems.size(), 2U);
    EXPECT_EQ(result.problems[0], "usage_alerts");
    EXPECT_TRUE(result.problems[1].starts_with("usage_quota_history")) << result.problems[1];
    ASSERT_TRUE(result.activityLine);
    // The activity line joins the problems with a comma, in the order of the list.
    EXPECT_NE(result.activityLine->find("usage_alerts, " + result.problems[1]), std::string::npos);
    // The failed step keeps its key; the other two finished.
    EXPECT_TRUE(fx.defaults.hasValue("usageAlertQuotaEnabled"));
    EXPECT_FALSE(fx.marked("usage_alerts"));
    EXPECT_TRUE(fx.marked("usage_quota_history"));
    EXPECT_FALSE(std::filesystem::exists(fx.cache));

    // With the obstacle gone, the next run finishes the alerts step from the key that was kept.
    // The unreadable history is not reported a second time, since its step is already marked.
    fx.db.executeScript("DROP TRIGGER fail_budget;");
    const auto again = store::LegacyUsageImports::run(fx.db, "", fx.defaults, locations, fx.clock.clock());
    EXPECT_TRUE(again.problems.empty());
    // Without problems there is no activity line at all, not an empty one.
    EXPECT_EQ(again.activityLine, std::nullopt);
    EXPECT_TRUE(fx.marked("usage_alerts"));
}
