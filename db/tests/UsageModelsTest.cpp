/*
 * Checks the usage-tracking records from three sides: that values survive a write and a read, that
 * the tables refuse bad rows, and that decoding refuses bad columns. The fixture opens an account
 * database for each test and reaches it through typed repositories, through the generic table
 * repository, or through raw SQL where the models would hide what is stored. The enumeration and
 * decoding tests need no database and feed hand-built rows to the decoders. Many records are
 * filled by position, so the order of the fields in each struct is part of what these tests depend
 * on.
 */
#include "db/Repositories/USRepository.hpp"
#include "db/tests/AccountDatabase.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zentrova::db;
using zentrova::db::testing::AccountDatabase;
using zentrova::db::testing::errorOf;
using zentrova::db::testing::sqliteCodeOf;

namespace {

constexpr int usageConstraint = 19; // SQLITE_CONSTRAINT

class UsageModelsTest : public ::testing::Test {
protected:
    AccountDatabase account;
    KXDB& db = account.db;
    USRepository us() { return db.us(); }

    // Writes the value with an upsert, reads it back by the key the repository derives from it,
    // and compares both the record and its column list. An upsert replaces a row with the same
    // key, so one test may call this repeatedly. A failed ASSERT leaves only this helper, not the
    // calling test, and the table name in the message tells which record failed.
    template <typename T>
    void roundTrip(const T& value) {
        TableRepository<T> repository(db);
        repository.upsert(value);
        auto back = repository.get(repository.primaryKey(value));
        ASSERT_TRUE(back.has_value()) << T::table().name;
        EXPECT_EQ(*back, value) << T::table().name;
        EXPECT_EQ(back->storedValues(), value.storedValues()) << T::table().name;
    }
    /// The stored value of one column of the first row `where` selects.
    SQLiteValue stored(const std::string& table, const std::string& column, const std::string& where) {
        // Reads the column with plain SQL, so the result is what the table holds before any
        // decoding into a model. The arguments are pasted into the statement as text and the
        // condition is not quoted, so pass literals only.
        auto row = db.queryOne("SELECT \"" + column + "\" AS v FROM \"" + table + "\" WHERE " + where);
        // A marker text instead of NULL keeps a missing row from passing as a column that is NULL.
        return row ? (*row)["v"] : SQLiteValue::text("<no row>");
    }
};

// Fills the optional fields of a status, using false and 0 for some of them so that a reader that
// confuses these with absent is caught. The values are matched to fields by position: a field
// inserted in the middle of the struct shifts those after it, and neighbours of the same type
// would still compile.
UsageAgentStatus fullStatus() {
    return UsageAgentStatus{"m1",
                            "claude",
                            UsageAgentStatusStatus::partial,
                            "no-source",
                            "local-log",
                            "ccusage",
                            "1.0",
                            "2026-01-01",
                            "2026-01-31",
                            false,
                            "session-attributed",
                            "2026-01-02",
                            "litellm",
                            50,
                            "plan",
                            60,
                            "Zentrova",
                            "77",
                            2,
                            "official-client",
                            UsageDailyAttribution::sessionAttributed,
                            true,
                            false,
                            0,
                            "USD",
                            70,
                            12'500'000,
                            20'000'000,
                            "month",
                            80,
                            std::string(64, 'a'),
                            "{\"startAt\":1,\"endAt\":2,\"isLocalEstimate\":true}"};
}

// A valid cost budget for the tests to alter. The threshold is in millionths, so 5'000'000 stands
// for 5 dollars. The percent stays unset, because the table refuses a cost budget that has one.
UsageBudget costBudget(const std::string& id) {
    UsageBudget budget;
    budget.budgetID = id;
    budget.kind = UsageBudgetKind::dailyCost;
    budget.scope = UsageBudgetScope::account;
    budget.thresholdMicros = 5'000'000;
    budget.updatedMs = 2;
    budget.createdMs = 1;
    return budget;
}

// The counterpart limited by a percent, with thresholdMicros left at its default. The percent is a
// parameter so that callers can try the bounds 0, 100 and 101.
UsageBudget quotaBudget(const std::string& id, std::int64_t percent) {
    UsageBudget budget;
    budget.budgetID = id;
    budget.kind = UsageBudgetKind::quotaPercent;
    budget.scope = UsageBudgetScope::agent;
    budget.scopeID = "claude";
    budget.thresholdPercent = percent;
    budget.updatedMs = 2;
    budget.createdMs = 1;
    return budget;
}

} // namespace

TEST_F(UsageModelsTest, RowsRoundTripWithOptionalsPresentAndAbsent) {
    roundTrip(PriceModel{"claude-sonnet", "anthropic", 3'000'000, 15'000'000, 300'000, 3'750'000,
                         PriceModelSource::litellm, 99, "2026-03 (draft)"});
    // The source is part of the key, so this is a second row beside the litellm one for the same
    // model, here with the optional fields absent.
    roundTrip(PriceModel{"claude-sonnet", std::nullopt, 0, 0, std::nullopt, std::nullopt,
                         PriceModelSource::builtin});
    roundTrip(fullStatus());
    roundTrip(UsageAgentStatus{"m1", "codex", UsageAgentStatusStatus::unknown});
    UsageBudget deleted = quotaBudget("q", 80);
    // These fields get values other than their defaults, so a column left out of the write or the
    // read would show. An upsert stores rev 4 as given and does not raise it.
    deleted.enabled = false;
    deleted.rev = 4;
    deleted.deletedMs = 9;
    deleted.originDeviceID = "dev";
    roundTrip(deleted);
    roundTrip(costBudget("c"));
    // The budget "c" has to be stored first, since the table refuses an alert that names no
    // budget.
    roundTrip(UsageAlertEvent{"c", "2026-01-01", 100, 5, 6, 1});
    roundTrip(UsageAlertEvent{"c", "2026-01-02", 100, 5, std::nullopt, 1});
    roundTrip(UsageDay{"m1", "claude", "2026-01-01", "Europe/Helsinki", 1, 2, 3, 4, 5, 15, 6, 0, true,
                       UsageDayQuality::estimated, "local-log", 7});
    roundTrip(UsageDay{"m1", "claude", "2026-01-01", "UTC"});
    // The conversation is left absent because a conversation id must refer to an existing row, and
    // this test creates none.
    roundTrip(UsageSession{"m1", "claude", "abcdef-12345", std::nullopt, "proj-0000001", "Project", 10, 2,
                           std::nullopt, false, 5});
    roundTrip(UsageSession{"m1", "claude", "abcdef-12346"});
    roundTrip(UsageWindow{"m1", "claude", "five_hour", 42.5, 300, 1000, UsageWindowStatus::allowedWarning,
                          false, "max", "official-api", 9, true, false, true, "label.five", "acct"});
    // Window ids are free text, so a name the program has no case for must survive, even with the
    // optional readings absent.
    roundTrip(UsageWindow{"m1", "claude", "brand_new_window", std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true,
                          false});
    roundTrip(UsageWindowSample{"m1", "claude", "five_hour", 10, 0, 300, 20, "max", "official-api", 1});
    roundTrip(UsageWindowSample{"m1", "claude", "five_hour", 11, 100});
    roundTrip(UsageSourceConfig{"m1", "kimi", UsageSourceAdapter::builtin, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1, 2, 1});
    // A custom source needs its log root, glob, format and mapping together. The table refuses the
    // row when one of them is missing.
    roundTrip(UsageSourceConfig{"m1", "custom:x", UsageSourceAdapter::customJSONL, "/home/u/logs", "*.jsonl",
                                UsageSourceFormat::jsonl, "{}", "/home/u/quota.json", "bad-line", 1, 2, 1,
                                3});

    // Texts are kept as given: no date parsing of as_of, the snapshot's hyphenated daily quality
    // beside the stored attribution, and a reported zero balance distinct from NULL.
    EXPECT_EQ(stored("price_model", "as_of", "source = 'litellm'"), SQLiteValue("2026-03 (draft)"));
    EXPECT_EQ(stored("usage_agent_status", "daily_quality", "agent_id = 'claude'"),
              SQLiteValue("session-attributed"));
    EXPECT_EQ(stored("usage_agent_status", "daily_attribution", "agent_id = 'claude'"),
              SQLiteValue("session_attributed"));
    EXPECT_EQ(stored("usage_agent_status", "credits_balance_micros", "agent_id = 'claude'"), SQLiteValue(0));
    // SQLiteValue() is NULL. Since a missing row would give the marker text, this also proves that
    // the codex row exists.
    EXPECT_EQ(stored("usage_agent_status", "credits_balance_micros", "agent_id = 'codex'"), SQLiteValue());
    EXPECT_EQ(stored("usage_agent_status", "retention_limited", "agent_id = 'claude'"), SQLiteValue(0));
    EXPECT_EQ(stored("usage_agent_status", "retention_limited", "agent_id = 'codex'"), SQLiteValue());
    // Enumerations are stored under their raw text, not the C++ name: quotaPercent becomes
    // quota_percent and customJSONL becomes custom_jsonl. Renaming an enumerator is harmless to
    // stored data, changing its raw text is not.
    EXPECT_EQ(stored("usage_budget", "kind", "budget_id = 'q'"), SQLiteValue("quota_percent"));
    EXPECT_EQ(stored("usage_window", "status", "window_id = 'five_hour'"), SQLiteValue("allowed_warning"));
    EXPECT_EQ(stored("usage_source_config", "adapter", "agent_id = 'custom:x'"), SQLiteValue("custom_jsonl"));
}

TEST_F(UsageModelsTest, KeyLookupsFindOnlyTheirOwnKey) {
    USRepository repo = us();
    repo.priceModels().upsert({"m", {}, 1, 2, {}, {}, PriceModelSource::builtin});
    repo.priceModels().upsert({"m", {}, 3, 4, {}, {}, PriceModelSource::litellm});
    EXPECT_EQ(repo.priceModels().find("m", PriceModelSource::builtin)->inputMicrosPerMtok, 1);
    EXPECT_EQ(repo.priceModels().find("m", PriceModelSource::litellm)->inputMicrosPerMtok, 3);
    // override is a keyword only in certain places of a class definition, so it can serve as an
    // enumerator name. No row has this source, so the look-up and the removal must both leave the
    // two stored prices alone.
    EXPECT_FALSE(repo.priceModels().find("m", PriceModelSource::override));
    EXPECT_FALSE(repo.priceModels().remove("m", PriceModelSource::override));
    EXPECT_EQ(repo.priceModels().count(), 2);
    EXPECT_TRUE(repo.priceModels().remove("m", PriceModelSource::litellm));
    EXPECT_EQ(repo.priceModels().count(), 1);

    // The time zone belongs to the key, so the same date in UTC and in Asia/Shanghai gives two
    // rows. Removing one must not touch the other.
    repo.usageDays().upsert({"m1", "claude", "2026-01-01", "UTC", 1});
    repo.usageDays().upsert({"m1", "claude", "2026-01-01", "Asia/Shanghai", 2});
    EXPECT_EQ(repo.usageDays().find("m1", "claude", "2026-01-01", "Asia/Shanghai")->inputTokens, 2);
    EXPECT_TRUE(repo.usageDays().remove("m1", "claude", "2026-01-01", "UTC"));
    EXPECT_FALSE(repo.usageDays().find("m1", "claude", "2026-01-01", "UTC"));

    repo.usageWindowSamples().upsert({"m1", "claude", "w", 10, 5});
    repo.usageWindowSamples().upsert({"m1", "claude", "w", 11, 6});
    // The observation time ends the key. This write at 10 replaces the first sample, so two rows
    // remain and the one at 10 now holds 7 instead of 5.
    repo.usageWindowSamples().upsert({"m1", "claude", "w", 10, 7, 300, {}, "pro", {}, 1});
    EXPECT_EQ(repo.usageWindowSamples().count(), 2);
    EXPECT_EQ(repo.usageWindowSamples().find("m1", "claude", "w", 10),
              (UsageWindowSample{"m1", "claude", "w", 10, 7, 300, {}, "pro", {}, 1}));
    EXPECT_FALSE(repo.usageWindowSamples().find("m1", "claude", "w", 12));
    EXPECT_FALSE(repo.usageWindowSamples().remove("m1", "claude", "w", 12));

    repo.usageWindows().upsert(
        {"m1", "claude", "Some Future Window", 1, {}, {}, {}, {}, {}, {}, {}, false, false, true});
    EXPECT_TRUE(repo.usageWindows().find("m1", "claude", "Some Future Window"));
    EXPECT_TRUE(repo.usageWindows().remove("m1", "claude", "Some Future Window"));

    repo.usageBudgets().upsert(costBudget("b"));
    repo.usageAlertEvents().insert({"b", "2026-01-01", 100, 1, {}, 1});
    EXPECT_TRUE(repo.usageAlertEvents().find("b", "2026-01-01", 100));
    // The level is part of the key as well: the alert at 100 is not found under 90.
    EXPECT_FALSE(repo.usageAlertEvents().find("b", "2026-01-01", 90));
    // A soft-deleted budget is still found and keeps its alerts; deleting it for good takes them along.
    EXPECT_TRUE(repo.usageBudgets().softDelete(5, std::string("b")));
    // The look-up by key does not filter out soft-deleted rows. Only the deleted time was set and
    // the row still exists, so the alert that refers to it stays too.
    EXPECT_EQ(repo.usageBudgets().find("b")->deletedMs, 5);
    EXPECT_EQ(repo.usageAlertEvents().count(), 1);
    EXPECT_TRUE(repo.usageBudgets().remove("b"));
    EXPECT_EQ(repo.usageAlertEvents().count(), 0);
    EXPECT_FALSE(repo.usageBudgets().remove("b"));
}

TEST_F(UsageModelsTest, SourceConfigurationsSoftDeleteAndReplaceWhole) {
    auto configs = us().usageSourceConfigs();
    configs.upsert({"m1", "kimi", UsageSourceAdapter::builtin, "/home/u/.kimi", {}, {}, {}, {}, {}, 1, 2, 1});
    // The time comes first, followed by the key values in primary-key order: machine, then agent.
    EXPECT_TRUE(configs.softDelete(10, std::string("m1"), std::string("kimi")));
    auto removed = configs.find("m1", "kimi");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->deletedMs, 10);
    EXPECT_EQ(removed->updatedMs, 10);
    // Unlike the look-up by key above, listActive leaves out soft-deleted rows, and restoring the
    // row brings it back.
    EXPECT_TRUE(configs.listActive().empty());
    EXPECT_TRUE(configs.restore(11, std::string("m1"), std::string("kimi")));
    EXPECT_EQ(configs.listActive().size(), 1u);

    // An upsert replaces every non-key column, the creation time included.
    configs.upsert({"m1", "kimi", UsageSourceAdapter::builtin, {}, {}, {}, {}, {}, "gone", 50, 51, 1});
    // The creation time goes from 1 to 50 and the log root disappears, because the second record
    // did not carry it. A caller who wants to keep such fields has to read the row first and write
    // them back.
    EXPECT_EQ(configs.find("m1", "kimi"),
              (UsageSourceConfig{
                  "m1", "kimi", UsageSourceAdapter::builtin, {}, {}, {}, {}, {}, "gone", 50, 51, 1}));
    EXPECT_TRUE(configs.softDelete(60, std::string("m1"), std::string("kimi")));
    // Removal for good also works on a row that is already soft-deleted. The second call finds
    // nothing and answers false.
    EXPECT_TRUE(configs.remove("m1", "kimi"));
    EXPECT_FALSE(configs.remove("m1", "kimi"));
}

TEST_F(UsageModelsTest, TableChecksRefuseWhatTheyShould) {
    USRepository repo = us();
    // This budget and its alert must exist before the cases run: the case with a second alert
    // collides with exactly this key.
    repo.usageBudgets().upsert(costBudget("budget"));
    repo.usageAlertEvents().insert({"budget", "p", 100, 1, {}, 1});
    // Returns the write as a function to be run later. The text and the cost are captured by value
    // because the parameters of this outer lambda are gone by then, while repo is captured by
    // reference and lives until the test ends.
    auto day = [&](const char* text, std::optional<std::int64_t> cost = std::nullopt) {
        return [&, text, cost] {
            UsageDay row{"m", "a", text, "UTC"};
            row.costUSDMicros = cost;
            repo.usageDays().upsert(row);
        };
    };
    // The key is the same each time, so accepted cases overwrite one another: 0 replaces 100. A
    // refused write is an upsert that fails as a whole.
    auto window = [&](double percent) {
        return [&, percent] {
            UsageWindow row{"m", "a", "w"};
            row.usedPercent = percent;
            repo.usageWindows().upsert(row);
        };
    };
    auto sample = [&](double percent) {
        return [&, percent] { repo.usageWindowSamples().upsert({"m", "a", "w", 1, percent}); };
    };
    auto budget = [&](UsageBudget row) { return [&, row] { repo.usageBudgets().upsert(row); }; };
    // Starts from a complete custom source and lets the caller change one thing, so a refusal can
    // only come from that change. The parameter is generic so that each case can pass its own
    // small lambda.
    auto custom = [&](auto change) {
        return [&, change] {
            UsageSourceConfig row{"m",       "custom:a", UsageSourceAdapter::customJSONL,
                                  "/home/u", "*.jsonl",  UsageSourceFormat::jsonl,
                                  "{}",      {},         {},
                                  1,         1,          1};
            change(row);
            repo.usageSourceConfigs().upsert(row);
        };
    };
    // Works the same way for statuses, beginning with just the machine, the agent and a status.
    auto status = [&](auto change) {
        return [&, change] {
            UsageAgentStatus row{"m", "a", UsageAgentStatusStatus::ok};
            change(row);
            repo.usageAgentStatuses().upsert(row);
        };
    };
    // Three budgets that the model can hold but the table refuses: a cost budget that also has a
    // percent, one with a threshold of zero, and a quota budget with no percent.
    UsageBudget costWithPercent = costBudget("x");
    costWithPercent.thresholdPercent = 80;
    UsageBudget zeroCost = costBudget("z");
    zeroCost.thresholdMicros = 0;
    UsageBudget quotaWithoutPercent = quotaBudget("n", 80);
    quotaWithoutPercent.thresholdPercent = std::nullopt;

    struct Case {
        const char* what;
        std::function<void()> write;
        bool accepted;
    };
    // Most refused cases sit next to an accepted one, so a check that became too strict would show
    // as well as one that became too loose. The day check looks at the shape of the text and not
    // at the calendar: month 13 passes, while a one-digit month or slashes fail. Percentages may
    // be exactly 0 or 100 for windows, but a quota budget must be above 0.
    const std::vector<Case> cases = {
        {"day 2026-01-31", day("2026-01-31"), true},
        {"day with month 13", day("2026-13-01"), true},
        {"day with a one-digit month", day("2026-1-01"), false},
        {"day with slashes", day("2026/01/01"), false},
        {"day cost 0", day("2026-01-02", 0), true},
        {"day cost -1", day("2026-01-03", -1), false},
        {"window 100", window(100), true},
        {"window 0", window(0), true},
        {"window 100.5", window(100.5), false},
        {"window -0.1", window(-0.1), false},
        {"sample 100", sample(100), true},
        {"sample 100.5", sample(100.5), false},
        {"sample -0.1", sample(-0.1), false},
        {"cost budget of 5 dollars", budget(costBudget("five")), true},
        {"cost budget with a percent too", budget(costWithPercent), false},
        {"cost budget of 0", budget(zeroCost), false},
        {"quota budget 100", budget(quotaBudget("q100", 100)), true},
        {"quota budget 0", budget(quotaBudget("q0", 0)), false},
        {"quota budget 101", budget(quotaBudget("q101", 101)), false},
        {"quota budget without a percent", budget(quotaWithoutPercent), false},
        {"second alert of the same key",
         [&] {
             // Same budget, period and level as the alert stored at the start. Only a later value
             // differs, and that one is not part of the key.
             repo.usageAlertEvents().insert({"budget", "p", 100, 2, {}, 1});
         },
         false},
        {"alert of no budget",
         [&] {
             // No budget "nobody" exists, so the foreign key refuses the row. SQLite gives
             // foreign-key and check failures the same primary code, 19, which lets one
             // expectation serve all the refused cases.
             repo.usageAlertEvents().insert({"nobody", "p", 100, 2, {}, 1});
         },
         false},
        {"custom source complete", custom([](UsageSourceConfig&) {}), true},
        {"custom source with an empty JSON object mapping",
         custom([](UsageSourceConfig& r) { r.agentID = "c2"; }), true},
        {"custom source without a log root", custom([](UsageSourceConfig& r) { r.logRoot.reset(); }), false},
        {"custom source without a glob", custom([](UsageSourceConfig& r) { r.glob.reset(); }), false},
        {"custom source without a format", custom([](UsageSourceConfig& r) { r.format.reset(); }), false},
        {"custom source without a mapping", custom([](UsageSourceConfig& r) { r.mappingJSON.reset(); }),
         false},
        {"mapping that is not JSON", custom([](UsageSourceConfig& r) { r.mappingJSON = "{path"; }), false},
        {"activity with only its required keys", status([](UsageAgentStatus& r) {
             r.activityJSON = "{\"startAt\":1,\"endAt\":2,\"isLocalEstimate\":false}";
         }),
         true},
        {"activity that is not JSON", status([](UsageAgentStatus& r) { r.activityJSON = "{"; }), false},
        {"negative extra usage", status([](UsageAgentStatus& r) { r.extraUsedMicros = -1; }), false},
        {"session of no conversation",
         [&] {
             // The remaining fields are acceptable. What stops the row is a conversation id with
             // no conversation behind it, while an absent id would be allowed.
             UsageSession row{"m", "a", "r"};
             row.conversationID = "missing";
             repo.usageSessions().upsert(row);
         },
         false},
    };
    for (const Case& c : cases) {
        // All cases fail at the same source lines, so the trace adds the name of the case to the
        // message.
        SCOPED_TRACE(c.what);
        if (c.accepted)
            EXPECT_NO_THROW(c.write());
        else
            EXPECT_EQ(sqliteCodeOf(c.write), usageConstraint);
    }
    // Flags the model cannot express are refused by the table too.
    EXPECT_EQ(sqliteCodeOf([&] {
                  // A bool in the model can only write 0 or 1, so the value 2 has to come in
                  // through plain SQL.
                  db.execute("INSERT INTO usage_agent_status (machine_id, agent_id, status, credits_has) "
                             "VALUES ('m', 'b', 'ok', 2)");
              }),
              usageConstraint);
    EXPECT_EQ(sqliteCodeOf([&] {
                  // Only the negative input price is wrong here. An output price of 0 is allowed.
                  db.execute("INSERT INTO price_model (model, input_micros_per_mtok, output_micros_per_mtok, "
                             "source) VALUES ('p', -1, 0, 'builtin')");
              }),
              usageConstraint);
}

TEST_F(UsageModelsTest, DefaultsOfRowsWrittenWithoutThem) {
    // Plain SQL leaves columns out, which a write through the models would not do, so the defaults
    // of the tables apply. The last statement passes the minutes as the text '300' on purpose, to
    // see it converted by the column's INTEGER affinity.
    db.executeScript(R"(
        INSERT INTO usage_window (machine_id, agent_id, window_id, used_percent) VALUES ('m', 'a', 'w', 50);
        INSERT INTO usage_budget (budget_id, kind, scope, threshold_micros, updated_ms, created_ms)
            VALUES ('b', 'daily_cost', 'account', 1, 2, 1);
        INSERT INTO usage_agent_status (machine_id, agent_id, status) VALUES ('m', 'a', 'error');
        INSERT INTO usage_day (machine_id, agent_id, day, tz, updated_ms) VALUES ('m', 'a', '2026-01-01', 'UTC', 3);
        INSERT INTO usage_window_sample (machine_id, agent_id, window_id, observed_ms, used_percent, window_minutes)
            VALUES ('m', 'a', 'w', 1, 42, '300');
    )");
    USRepository repo = us();
    auto window = repo.usageWindows().find("m", "a", "w");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->stale);
    EXPECT_FALSE(window->isPlaceholder);
    EXPECT_TRUE(window->usageKnown);
    // An integer 50 reads as the real 50.0.
    ASSERT_TRUE(window->usedPercent);
    EXPECT_DOUBLE_EQ(*window->usedPercent, 50.0);
    // A status that was never written reads as absent and not as some fallback enumerator.
    EXPECT_EQ(window->statusDerived, std::nullopt);

    auto budget = repo.usageBudgets().find("b");
    ASSERT_TRUE(budget);
    // The scope id defaults to an empty text and is not absent, unlike the optional fields.
    EXPECT_EQ(budget->scopeID, "");
    EXPECT_TRUE(budget->enabled);
    EXPECT_EQ(budget->v, 1);
    EXPECT_EQ(budget->rev, 0);

    // Only the required columns: every optional field absent, written back as NULL.
    UsageAgentStatus status = *repo.usageAgentStatuses().find("m", "a");
    // Three fields on the right leave the rest to the model's own defaults, so this also shows
    // that those agree with the defaults of the table.
    EXPECT_EQ(status, (UsageAgentStatus{"m", "a", UsageAgentStatusStatus::error}));
    repo.usageAgentStatuses().upsert(status);
    // COALESCE gives its first argument that is not NULL, so the result is NULL only when all six
    // columns are. A count of 1 therefore proves that writing the record back did not turn an
    // absent field into 0 or an empty text.
    EXPECT_EQ(account.count("SELECT COUNT(*) FROM usage_agent_status WHERE COALESCE(error_code, tool, "
                            "retention_limited, credits_has, daily_attribution, activity_json) IS NULL"),
              1);

    UsageDay day = *repo.usageDays().find("m", "a", "2026-01-01", "UTC");
    // The closing 3 is updated_ms, the one column given besides the key. Empty braces stand for 0
    // in the integer fields and for absent in the optional ones.
    EXPECT_EQ(day,
              (UsageDay{"m", "a", "2026-01-01", "UTC", {}, {}, {}, {}, {}, {}, {}, {}, false, {}, {}, 3}));

    UsageWindowSample sample = *repo.usageWindowSamples().find("m", "a", "w", 1);
    EXPECT_DOUBLE_EQ(sample.usedPercent, 42.0);
    // The text '300' from the insert arrives as the integer 300. Text that is no number would have
    // stayed text and failed to decode.
    EXPECT_EQ(sample.windowMinutes, 300);
    EXPECT_EQ(sample.v, 1);
}

TEST_F(UsageModelsTest, ForeignKeysActOnSessionsAndAlerts) {
    // The session below names conversation 'c', so that row has to be in place first, or the
    // foreign key would refuse the session.
    db.executeScript(R"(
        INSERT INTO machine (machine_id) VALUES ('m');
        INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, last_activity_ms)
            VALUES ('c', 'm', 'claude', 1, 1, 1);
    )");
    UsageSession session{"m", "claude", "abcdef123456", "c"};
    us().usageSessions().upsert(session);
    db.execute("DELETE FROM conversation WHERE conversation_id = 'c'");
    // Deleting the conversation keeps the session and only clears its reference. Alerts behave
    // differently: they disappear together with their budget.
    EXPECT_EQ(us().usageSessions().find("m", "claude", "abcdef123456")->conversationID, std::nullopt);
}

namespace {

/// A row holding `values` with one column replaced.
SQLiteRow usageRowWith(const KXDBStoredValues& values, const std::string& column, SQLiteValue replacement) {
    // Names and values are filled in step, so the two lists stay parallel and keep the column
    // order of the record. A column name that matches nothing returns the row unaltered, so a
    // misspelt one would make a decoding case fail for lack of an error.
    std::vector<std::string> names;
    std::vector<SQLiteValue> row;
    for (const auto& [name, value] : values) {
        names.push_back(name);
        row.push_back(name == column ? replacement : value);
    }
    return SQLiteRow(std::move(names), std::move(row));
}

} // namespace

TEST(UsageEnumerationsTest, RawValuesAreExactAndBelongToTheirOwnColumn) {
    EXPECT_EQ(fromRawValue<UsageDailyAttribution>("session_attributed"),
              UsageDailyAttribution::sessionAttributed);
    // The hyphenated form is valid text in the daily_quality column but not a value of this
    // enumeration. Matching is by exact text: different case or a leading space fails as well.
    EXPECT_EQ(fromRawValue<UsageDailyAttribution>("session-attributed"), std::nullopt);
    EXPECT_EQ(fromRawValue<UsageAgentStatusStatus>("PARTIAL"), std::nullopt);
    EXPECT_EQ(fromRawValue<UsageAgentStatusStatus>(" partial"), std::nullopt);
    EXPECT_EQ(fromRawValue<UsageAgentStatusStatus>("partial"), UsageAgentStatusStatus::partial);
    // Several enumerations share a text, such as "partial" here and "builtin" below. The template
    // argument decides which one is meant.
    EXPECT_EQ(fromRawValue<UsageDayQuality>("partial"), UsageDayQuality::partial);
    EXPECT_EQ(fromRawValue<PriceModelSource>("builtin"), PriceModelSource::builtin);
    EXPECT_EQ(fromRawValue<UsageSourceAdapter>("builtin"), UsageSourceAdapter::builtin);
    // This is the name used in the code. The stored text is custom_jsonl, and only that is
    // recognised.
    EXPECT_EQ(fromRawValue<UsageSourceAdapter>("customJSONL"), std::nullopt);
    EXPECT_EQ(allCases<UsageSourceFormat>().size(), 1u);
    EXPECT_EQ(allCases<UsageAgentStatusStatus>().size(), 6u);
    // The order of the cases is checked too: "unknown" has to remain the last of the six.
    EXPECT_EQ(rawValue(allCases<UsageAgentStatusStatus>().back()), "unknown");
    EXPECT_EQ(rawValue(UsageWindowStatus::allowedWarning), "allowed_warning");
    EXPECT_EQ(rawValue(UsageBudgetKind::quotaPercent), "quota_percent");
}

TEST(UsageEnumerationsTest, DecodingFailsOnTheFirstBadColumn) {
    // These rows decode without error as they stand. Each case below swaps a single column, so the
    // reported error must come from that one.
    const UsageAgentStatus status{"m", "a", UsageAgentStatusStatus::ok};
    const UsageDay day{"m", "a", "2026-01-01", "UTC"};
    const UsageWindow window{"m", "a", "w"};
    const UsageWindowSample sample{"m", "a", "w", 1, 5};
    const PriceModel price{"p", {}, 1, 1, {}, {}, PriceModelSource::builtin};
    const UsageSourceConfig config{"m", "a", UsageSourceAdapter::builtin, {}, {}, {}, {}, {}, {}, 1, 1, 1};
    const UsageBudget budget = costBudget("b");

    // Flags read leniently: NULL absent, 0 false, any other integer true.
    EXPECT_EQ(UsageAgentStatus::fromRow(usageRowWith(status.storedValues(), "retention_limited", 2))
                  .retentionLimited,
              true);
    // The next two checks belong together: a stored 0 has to read as false, and a NULL as absent.
    EXPECT_EQ(
        UsageSession::fromRow(usageRowWith(UsageSession{"m", "a", "r"}.storedValues(), "managed_by_pelto", 0))
            .managedByPelto,
        false);
    EXPECT_EQ(UsageSession::fromRow(
                  usageRowWith(UsageSession{"m", "a", "r"}.storedValues(), "managed_by_pelto", SQLiteValue()))
                  .managedByPelto,
              std::nullopt);

    // Each case pairs a decode with the complete error it must raise, including the table, column,
    // offending text and type name, so a change to any of these shows up here.
    struct Case {
        std::function<void()> decode;
        KXDBError expected;
    };
    const std::vector<Case> cases = {
        {[&] { UsageAgentStatus::fromRow(usageRowWith(status.storedValues(), "status", "PARTIAL")); },
         KXDBError::invalidEnumValue("usage_agent_status", "status", "PARTIAL", "UsageAgentStatusStatus")},
        {[&] {
             // The text that is fine for daily_quality is refused in daily_attribution.
             UsageAgentStatus::fromRow(
                 usageRowWith(status.storedValues(), "daily_attribution", "session-attributed"));
         },
         KXDBError::invalidEnumValue("usage_agent_status", "daily_attribution", "session-attributed",
                                     "UsageDailyAttribution")},
        {[&] { UsageDay::fromRow(usageRowWith(day.storedValues(), "quality", "Complete")); },
         KXDBError::invalidEnumValue("usage_day", "quality", "Complete", "UsageDayQuality")},
        {[&] { UsageWindow::fromRow(usageRowWith(window.storedValues(), "status", "warning")); },
         KXDBError::invalidEnumValue("usage_window", "status", "warning", "UsageWindowStatus")},
        {[&] { PriceModel::fromRow(usageRowWith(price.storedValues(), "source", "LiteLLM")); },
         KXDBError::invalidEnumValue("price_model", "source", "LiteLLM", "PriceModelSource")},
        {[&] { UsageBudget::fromRow(usageRowWith(budget.storedValues(), "scope", "computer")); },
         KXDBError::invalidEnumValue("usage_budget", "scope", "computer", "UsageBudgetScope")},
        {[&] { UsageBudget::fromRow(usageRowWith(budget.storedValues(), "kind", "daily-cost")); },
         KXDBError::invalidEnumValue("usage_budget", "kind", "daily-cost", "UsageBudgetKind")},
        {[&] { UsageSourceConfig::fromRow(usageRowWith(config.storedValues(), "adapter", "custom")); },
         KXDBError::invalidEnumValue("usage_source_config", "adapter", "custom", "UsageSourceAdapter")},
        {[&] { UsageSourceConfig::fromRow(usageRowWith(config.storedValues(), "format", "json")); },
         KXDBError::invalidEnumValue("usage_source_config", "format", "json", "UsageSourceFormat")},
        {[&] { UsageWindow::fromRow(usageRowWith(window.storedValues(), "used_percent", "lots")); },
         KXDBError::invalidValue("used_percent", "REAL or NULL")},
        {[&] { UsageWindowSample::fromRow(usageRowWith(sample.storedValues(), "window_minutes", "five")); },
         KXDBError::invalidValue("window_minutes", "INTEGER or NULL")},
        {[&] {
             // A sample must have a percent, so the expected type is "REAL". For a window the
             // percent is optional, and the same column name is reported there with "REAL or
             // NULL".
             UsageWindowSample::fromRow(usageRowWith(sample.storedValues(), "used_percent", SQLiteValue()));
         },
         KXDBError::invalidValue("used_percent", "REAL")},
        {[&] { UsageDay::fromRow(usageRowWith(day.storedValues(), "updated_ms", SQLiteValue())); },
         KXDBError::invalidValue("updated_ms", "INTEGER")},
        {[&] {
             // The row ends after two columns. The error names level, the first one that the
             // decoder asks for and does not find, and decoding stops there.
             UsageAlertEvent::fromRow(SQLiteRow({"budget_id", "period_key"}, {"b", "p"}));
         },
         KXDBError::missingColumn("level")},
    };
    // The decoders work on rows built in memory, so the cases do not depend on one another. The
    // description of the expected error is printed to show which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.decode), c.expected) << c.expected.description();
}
