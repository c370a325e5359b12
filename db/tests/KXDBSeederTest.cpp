/*
 * Checks what the seeder writes into a freshly migrated database, what a second run changes, and
 * what is left after a run that fails. The fixture migrates first, because the seeder fills tables
 * and does not create them, and then seeds with the clock fixed at 1000. The tests alter rows with
 * plain SQL, seed again at 2000 or 3000, and read the tables back, so updated_ms alone tells which
 * run wrote a row.
 */
#include "db/Seeds/KXDBSeeder.hpp"

#include "db/Core/SQLiteConnection.hpp"
#include "db/Schema/KXDBMigrator.hpp"
#include "db/Seeds/AgentDefSeed.hpp"
#include "db/Seeds/ModuleRegistrySeed.hpp"
#include "db/Seeds/SettingRegistrySeed.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::db;
using zentrova::testing::TempDir;

namespace {

class KXDBSeederTest : public ::testing::Test {
protected:
    // Declared before db, so the folder exists when the connection opens and is removed only after
    // the connection is gone.
    TempDir dir;
    SQLiteConnection db{(dir / "kx.sqlite3").string(), false, true, 5000};

    void SetUp() override {
        KXDBMigrator::migrate(db);
        seedAt(1000);
    }
    void seedAt(std::int64_t now) {
        // The clock is handed over as a callable holding its own copy of now, so the rows of one
        // run share one stamp.
        KXDBSeeder::seed(db, [now] { return now; });
    }
    // No COUNT(*) can return -1, so a query without an integer result never passes for an empty
    // table.
    std::int64_t count(const std::string& sql) { return db.scalarInt64(sql).value_or(-1); }
};

} // namespace

TEST_F(KXDBSeederTest, NewDatabaseHoldsEveryBuiltInRow) {
    // The literal totals pin the seed lists. A built-in row added or removed has to be matched
    // here and in the filtered counts below.
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_def"), 21);
    EXPECT_EQ(count("SELECT COUNT(*) FROM module_def"), 28);
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting_def"), 124);
    EXPECT_EQ(SettingRegistrySeed::rows().size(), 124u);
    // The filter repeats the total of the whole table, so equal numbers mean that no row misses
    // any of the conditions.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM agent_def WHERE updated_ms = 1000 AND enabled = 1 AND source = 'builtin' "
              "AND support_level = 'full' AND aliases_json = '[]' AND capabilities_json = '{}' "
              "AND short_name IS NULL AND logo_asset IS NULL AND min_runtime IS NULL"),
        21);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM setting_def WHERE updated_ms = 1000 AND v = 1 AND deprecated_ms IS NULL "
              "AND enum_json IS NULL AND default_json IS NOT NULL"),
        124);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM module_def WHERE updated_ms = 1000 AND v = 1 AND deprecated_ms IS NULL"),
        28);

    std::vector<std::string> order;
    for (const auto& row : db.query("SELECT agent_id, sort_order FROM agent_def ORDER BY sort_order"))
        order.push_back(row.text("agent_id") + ":" + row.text("sort_order"));
    EXPECT_EQ(order, (std::vector<std::string>{"codex:10",    "claude:20",    "dsh:30",       "kimi:40",
                                               "hermes:50",   "agy:100",      "auggie:101",   "codebuddy:102",
                                               "copilot:103", "cursor:104",   "devin:105",    "droid:106",
                                               "fx:107",      "gemini:108",   "grok:109",     "kilo:110",
                                               "kiro:111",    "openclaw:112", "opencode:113", "pi:114",
                                               "qwen:115"}));
    // A single name as the result shows that no other agent has a vendor.
    EXPECT_EQ(db.scalarText("SELECT group_concat(agent_id) FROM agent_def WHERE vendor IS NOT NULL"), "kimi");
    EXPECT_EQ(db.scalarText("SELECT vendor FROM agent_def WHERE agent_id = 'kimi'"), "Moonshot AI");
    // group_concat promises no order of its own, so the rows are sorted in a subquery first.
    EXPECT_EQ(db.scalarText("SELECT group_concat(module_id, ',') FROM (SELECT module_id FROM module_def "
                            "WHERE always_visible = 1 ORDER BY sort_order)"),
              "home,sessions,new_task,settings,account");
    // Lists just the exceptions: rows whose surfaces is 'P+M' are filtered out, which leaves four
    // modules.
    EXPECT_EQ(
        db.scalarText("SELECT group_concat(module_id || '=' || surfaces, ',') FROM (SELECT * FROM module_def "
                      "WHERE surfaces <> 'P+M' ORDER BY sort_order)"),
        "inbox=P,received_files=P,watch=P,terminal_mirror=M");

    // A key alone does not identify a setting, because several surfaces may have the same one.
    // That is why the counts below give 2 for one key, and 8 for four keys on two surfaces.
    auto row = db.queryOne("SELECT * FROM setting_def WHERE surface = 'mac' AND key = 'prevent_sleep'");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text("scope"), "device");
    EXPECT_EQ(row->text("value_type"), "bool");
    EXPECT_EQ(row->text("default_json"), "true");
    EXPECT_EQ(row->text("backed_by"), "setting");
    EXPECT_EQ(row->text("backing_ref"), "setting(mac,prevent_sleep)");
    EXPECT_EQ(row->text("legacy_key"), "preventSleepWhileWorking");
    EXPECT_EQ(row->text("group_key"), "system");
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting_def WHERE key = 'onboarding.completed'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting_def WHERE key IN ('usage.agent_filter', 'usage.range', "
                    "'usage.last_tab', 'usage.show_cost') AND surface IN ('phone', 'mac')"),
              8);
    // The default is a JSON string whose content is JSON again. Without the C++ escapes it reads
    // "{\"mode\":\"auto\"}", a quoted text and not an object.
    EXPECT_EQ(db.scalarText("SELECT default_json FROM setting_def WHERE key = 'home.scope'"),
              "\"{\\\"mode\\\":\\\"auto\\\"}\"");
    EXPECT_EQ(db.scalarText("SELECT requires_module FROM setting_def WHERE key = 'terminal_inject.enabled'"),
              "terminal_mirror");
    EXPECT_EQ(count("SELECT ui_visible FROM setting_def WHERE key = 'mcp.endpoint'"), 0);
    // Every required module is a seeded module.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM setting_def WHERE requires_module IS NOT NULL AND requires_module NOT IN "
              "(SELECT module_id FROM module_def)"),
        0);
}

TEST_F(KXDBSeederTest, SeedingAgainWritesNothing) {
    // The clock has moved on but the rows already match the seeds, so a needless rewrite would
    // show up as 2000.
    seedAt(2000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting_def WHERE updated_ms <> 1000"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM module_def WHERE updated_ms <> 1000"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_def WHERE updated_ms <> 1000"), 0);
}

TEST_F(KXDBSeederTest, ChangedRowsAreRewrittenAndUserChoicesKept) {
    // Each statement sets up a different case: user-owned columns beside a stale name, a row taken
    // over by another source, a value where the seed has NULL, a higher v, a deprecated module
    // that is still listed, and two rows the seeds do not know.
    db.executeScript(R"(
        UPDATE agent_def SET enabled = 0, display_name = 'Old name', aliases_json = '["cc"]' WHERE agent_id = 'claude';
        UPDATE agent_def SET source = 'ops_bundle', display_name = 'Bundled' WHERE agent_id = 'codex';
        UPDATE agent_def SET vendor = 'Someone' WHERE agent_id = 'gemini';
        UPDATE setting_def SET group_key = 'by-hand', v = 5 WHERE surface = 'mac' AND key = 'prevent_sleep';
        UPDATE module_def SET deprecated_ms = 5 WHERE module_id = 'usage';
        INSERT INTO agent_def (agent_id, display_name, kind, updated_ms) VALUES ('custom:x', 'Mine', 'custom_acp', 1);
        INSERT INTO module_def (module_id, surfaces, kind, deprecated_ms, updated_ms) VALUES ('retired', 'P', 'page', 3, 1);
    )");
    seedAt(2000);
    auto claude = db.queryOne("SELECT * FROM agent_def WHERE agent_id = 'claude'");
    // One row shows both kinds of column: display_name is put back from the seed, while enabled
    // and aliases_json survive the rewrite.
    EXPECT_EQ(claude->text("display_name"), "Claude Code");
    EXPECT_EQ(claude->int64("enabled"), 0);
    EXPECT_EQ(claude->text("aliases_json"), "[\"cc\"]");
    EXPECT_EQ(claude->int64("updated_ms"), 2000);
    // The seeds list codex, but its source is no longer 'builtin', so the row is left alone.
    EXPECT_EQ(db.scalarText("SELECT display_name FROM agent_def WHERE agent_id = 'codex'"), "Bundled");
    // NULL in the seed counts as a value and replaces 'Someone'.
    EXPECT_TRUE(
        db.queryOne("SELECT vendor FROM agent_def WHERE agent_id = 'gemini'")->operator[]("vendor").isNull());
    auto setting = db.queryOne("SELECT * FROM setting_def WHERE surface = 'mac' AND key = 'prevent_sleep'");
    EXPECT_EQ(setting->text("group_key"), "system");
    // v falls from 5 to 1: the seed's number is written even where the stored one is higher.
    EXPECT_EQ(setting->int64("v"), 1);
    EXPECT_EQ(setting->int64("updated_ms"), 2000);
    EXPECT_TRUE(
        (*db.queryOne("SELECT deprecated_ms FROM module_def WHERE module_id = 'usage'"))["deprecated_ms"]
            .isNull());
    // Rows the seeds do not list stay as they are.
    EXPECT_EQ(db.scalarText("SELECT display_name FROM agent_def WHERE agent_id = 'custom:x'"), "Mine");
    EXPECT_EQ(count("SELECT deprecated_ms FROM module_def WHERE module_id = 'retired'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting_def WHERE updated_ms = 2000"), 1);
    // The two are claude and gemini. codex keeps 1000 and custom:x keeps 1.
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_def WHERE updated_ms = 2000"), 2);
}

TEST_F(KXDBSeederTest, FailedSeedLeavesNothingOfItsWork) {
    // Emptying two tables makes any insert that survives visible, and the dropped third one makes
    // the run fail.
    db.executeScript("DELETE FROM setting_def; DELETE FROM module_def; DROP TABLE agent_def;");
    EXPECT_THROW(seedAt(3000), KXDBError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM setting_def"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM module_def"), 0);
    // Depth 0 shows that the failed run also ended its transaction, so the connection can begin a
    // new one.
    EXPECT_EQ(db.transactionDepth(), 0);
}
