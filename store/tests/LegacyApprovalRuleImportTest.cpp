/*
 * Runs LegacyApprovalRuleImport on an in-memory defaults store and a test database, and checks how
 * one legacy value becomes the shared setting approval.always_allow_scope. The run returns an
 * outcome, which tells whether there was a key to deal with, and a report, which tells whether its
 * value was written or rejected. The key is gone after a completed run but stays after a failed
 * write, so the step can be repeated.
 */
#include "store/Import/LegacyApprovalRuleImport.hpp"

#include "ImportTestSupport.hpp"
#include "StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using platform::DefaultsValue;
using store::LegacyApprovalRuleImport;
using store::LegacyImport;

TEST(LegacyApprovalRuleImportTest, TheEarlierScopeFillsOnlyAnUnsetPreference) {
    // Each row gives the legacy value, the setting stored beforehand, the setting expected
    // afterwards and the report. Settings hold JSON, so a stored string carries its own quotes
    // while the legacy value has none.
    const struct {
        const char* what;
        std::optional<DefaultsValue> earlier;
        std::optional<std::string> stored;
        std::optional<std::string> after;
        LegacyApprovalRuleImport::Report report;
    } cases[] = {
        {"no key", std::nullopt, std::nullopt, std::nullopt, {false, {}}},
        {"machine_agent", DefaultsValue("machine_agent"), std::nullopt, "\"machine_agent\"", {true, {}}},
        {"conversation", DefaultsValue("conversation"), std::nullopt, "\"conversation\"", {true, {}}},
        {"a stored preference wins",
         DefaultsValue("conversation"),
         "\"machine_agent\"",
         "\"machine_agent\"",
         {false, {}}},
        {"an unusable stored value counts as none",
         DefaultsValue("machine_agent"),
         "\"everything\"",
         "\"machine_agent\"",
         {true, {}}},
        {"capital C",
         DefaultsValue("Conversation"),
         std::nullopt,
         std::nullopt,
         {false, {"zentrova.approval.always_allow_scope"}}},
        {"a number",
         DefaultsValue(1),
         std::nullopt,
         std::nullopt,
         {false, {"zentrova.approval.always_allow_scope"}}},
    };
    for (const auto& c : cases) {
        // Each case gets its own database and defaults, because a finished step is recorded in the
        // database and would affect the next case.
        store::fixtures::StoreDatabase fx;
        store::fixtures::SteppingClock clock;
        platform::InMemoryDefaultsStore defaults;
        if (c.stored)
            fx.db.execute("INSERT INTO setting (surface, key, scope, value_json, v, created_ms, updated_ms)"
                          " VALUES ('shared', 'approval.always_allow_scope', 'account', ?, 1, 1, 1)",
                          {db::SQLiteValue(*c.stored)});
        if (c.earlier)
            defaults.set(LegacyApprovalRuleImport::scopeKey, *c.earlier);

        const auto [outcome, report] =
            LegacyApprovalRuleImport::run(fx.db, defaults, fx.dir / "backups", clock.clock());
        // The kind follows from the presence of the key, not from its value: "Conversation" with a
        // capital C gives the kind imported, yet its report says imported is false.
        EXPECT_EQ(outcome.kind, c.earlier ? LegacyImport::Outcome::Kind::imported
                                          : LegacyImport::Outcome::Kind::nothingToImport)
            << c.what;
        EXPECT_EQ(report, c.report) << c.what;
        EXPECT_EQ(store::fixtures::settingValue(fx.db, "approval.always_allow_scope"), c.after) << c.what;
        // A value that was rejected or lost to a stored preference is removed too.
        EXPECT_FALSE(defaults.hasValue(LegacyApprovalRuleImport::scopeKey)) << c.what;
        if (c.report.imported) {
            // The count of one also shows that an unusable stored row was replaced, not joined by
            // a second row.
            EXPECT_EQ(fx.count("SELECT COUNT(*) FROM setting WHERE key = 'approval.always_allow_scope'"
                               " AND scope = 'account' AND synced_ms IS NULL AND deleted_ms IS NULL"),
                      1);
        }
    }
}

TEST(LegacyApprovalRuleImportTest, AFailedWriteKeepsTheKeyForTheNextRun) {
    store::fixtures::StoreDatabase fx;
    store::fixtures::SteppingClock clock;
    platform::InMemoryDefaultsStore defaults;
    defaults.set(LegacyApprovalRuleImport::scopeKey, "machine_agent");
    // A temporary trigger belongs to its connection, so it works here because the import writes
    // through the same fx.db. It refuses inserts of this one setting and leaves other keys alone.
    fx.db.executeScript(
        "CREATE TEMP TRIGGER fail_scope BEFORE INSERT ON main.setting WHEN"
        " NEW.key = 'approval.always_allow_scope' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_ANY_THROW(LegacyApprovalRuleImport::run(fx.db, defaults, fx.dir / "backups", clock.clock()));
    EXPECT_TRUE(defaults.hasValue(LegacyApprovalRuleImport::scopeKey));
    // A done mark left behind by the failed run would make the next run skip a value that was
    // never written.
    EXPECT_FALSE(LegacyImport::isDone("approval-rules", fx.db));

    fx.db.executeScript("DROP TRIGGER fail_scope;");
    EXPECT_TRUE(
        LegacyApprovalRuleImport::run(fx.db, defaults, fx.dir / "backups", clock.clock()).second.imported);
}
