/*
 * Pins down the schema that the migrations produce. The first tests check the migration list, its
 * checksums and the table lists kept in code, then compare them with the tables, views, indexes
 * and columns of migrated databases. The next ones run SQL on a raw connection to see which rows
 * the constraints refuse and what a delete takes along. The last four fill a seeded KXDB and read
 * its machine, agent, usage, module and settings views. A test that needs a database opens its own
 * file in a temporary directory, so results come from the migrations, the seed and its own
 * inserts.
 */
#include "db/Schema/KXDBSchema.hpp"

#include "db/Core/SQLiteConnection.hpp"
#include "db/KXDB.hpp"
#include "db/Schema/KXDBMigrator.hpp"
#include "db/Schema/KXDBTablesTarget.hpp"
#include "db/Schema/KXDBTablesV1.hpp"
#include "db/Schema/KXDBTablesV11.hpp"
#include "db/tests/DatabaseFixtures.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace zentrova::db;
using zentrova::db::testing::columnsOf;
using zentrova::db::testing::migrateTo;
using zentrova::db::testing::schemaObjects;
using zentrova::testing::TempDir;

namespace {

// Tables that exist after the first migration and are gone from the latest schema. The 42 names
// here and the 30 of KXDBTablesV1::ordered() add up to the 72 tables expected at version 1, so a
// name added here also has to fit that total.
const std::set<std::string> droppedTables = {
    "conversation_tag",
    "diff_comment",
    "conversation_link",
    "session_queue_item",
    "session_queue",
    "subagent_run",
    "step",
    "attachment",
    "turn",
    "skill_agent",
    "skill_version",
    "skill",
    "task_preset",
    "project_machine",
    "project",
    "folder_rule",
    "tag",
    "agent_default",
    "agent_model",
    "custom_acp_backend",
    "machine_alias",
    "sandbox_profile",
    "account_local",
    "consent_local",
    "device_local",
    "inbox_state",
    "inbox_item",
    "push_token_record",
    "schedule_run",
    "reminder_local",
    "schedule",
    "home_widget",
    "quick_phrase",
    "mirror_cursor",
    "owner_claim",
    "relay_gap",
    "terminal_bridge",
    "terminal_inject_handled",
    "outbox",
    "usage_model_day",
    "usage_snapshot_cache",
    "approval",
};

// A database migrated to the latest version through a bare connection. The member order matters:
// dir must exist before the connection opens a file in it, and since members are destroyed in
// reverse, the connection closes before dir goes away.
struct FreshDatabase {
    TempDir dir;
    SQLiteConnection connection{(dir / "kx.sqlite3").string(), false, true, 5000};
    FreshDatabase() { KXDBMigrator::migrate(connection); }
};

} // namespace

// Compares every migration with a recorded name and checksum. A new migration adds a line at the
// end; a mismatch on an existing line means that its text was edited, which databases already
// migrated would notice.
TEST(KXDBSchemaTest, EightMigrationsInOrderWithStableChecksums) {
    // A shipped migration text never changes: every database records these checksums.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"0001_core", "7e44675ab4e4822a44eba281708f2d7beb423fc55524a0469dc50387d61b79fa"},
        {"0002_visibility_usage", "2f1a0e6f574b252d381105780d341134298c231e12fdea5017c152be902bdcd6"},
        {"0003_diag_telemetry", "c0048253831206746a8bad09f742a8f344b798e9f73b4254243fe9abc95105b1"},
        {"0004_cleanup", "c639b459effdbc2bca663c13f7e0fea8531a7a668040b69151a1070b87fb18af"},
        {"0005_usage_merge", "86f8883eed9c2a98146f79f6566945e8a692be4df25e757fb1a6daebd27c82b4"},
        {"0006_relay_cursor", "6c9001eb5380f01f3ac64c5d9e7224ba5bb49626bef161dc25e65c6bd8b77f31"},
        {"0007_needs_user", "62a426fc3d8edbe350863f43a7dec62fb47741a2867a4f610bee4131cb7465b3"},
        {"0008_drop_relay_backfill", "ad917f2eb03e7e00cadbcf34a1564e1375ce598fe12b6f01dc71cd36b2528dd6"},
    };
    const auto& migrations = KXDBSchema::migrations();
    // An ASSERT, because the loop indexes the expected list by the position of the migration.
    ASSERT_EQ(migrations.size(), expected.size());
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        // Versions must run from 1 without gaps: index 0 holds version 1 and index 7 holds version
        // 8.
        EXPECT_EQ(migrations[i].version, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(migrations[i].name, expected[i].first);
        EXPECT_EQ(KXDBSchema::checksum(migrations[i]), expected[i].second) << migrations[i].name;
    }
    EXPECT_EQ(KXDBSchema::latestVersion(), 8);
    // Hashes a short fixed text, apart from any migration. If this fails along with the checksums
    // above, the hash itself has changed and not the migration texts.
    EXPECT_EQ(KXDBSchema::checksum("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Checks the table lists kept in code by size and by a few fixed positions, without opening a
// database. Later tests use these lists as their expected values, so a wrong list would otherwise
// mislead them.
TEST(KXDBSchemaTest, TableListsNameTheLiveSchema) {
    EXPECT_EQ(KXDBTablesV1::ordered().size(), 30u);
    EXPECT_EQ(KXDBTablesV1::targetOrdered(), KXDBTablesV1::ordered());
    EXPECT_EQ(KXDBTablesV11::ordered().size(), 6u);
    EXPECT_EQ(KXDBTablesV11::views().size(), 7u);
    // Stops the test on a wrong size, since position 30 is read below. That position is the first
    // one after thirty entries, which is the length of the V1 list.
    ASSERT_EQ(KXDBTablesTarget::ordered().size(), 39u);
    // A set cannot hold a name twice, so a size equal to that of the ordered list rules out
    // duplicates.
    EXPECT_EQ(KXDBTablesTarget::set().size(), 39u);
    EXPECT_EQ(KXDBTablesTarget::ordered().front(), "tombstone");
    EXPECT_EQ(KXDBTablesTarget::ordered()[30], "entity_seen");
    EXPECT_EQ(KXDBTablesTarget::ordered().back(), "relay_cursor");
    EXPECT_EQ(KXDBTablesV1::virtualTables(), (std::set<std::string>{"conversation_fts", "message_fts"}));
}

// Stops after migration 1 and checks what later migrations start from. Without this, a drop of a
// table that never existed, or a list naming the wrong tables, could go unnoticed.
TEST(KXDBSchemaTest, FirstSchemaHoldsTheTablesLaterMigrationsDrop) {
    TempDir dir;
    SQLiteConnection connection((dir / "v1.sqlite3").string(), false, true, 5000);
    migrateTo(connection, 1);
    auto tables = schemaObjects(connection, "table");
    // The total closes the gap that the two loops leave: they show that the listed tables are
    // present, and the count shows that there are no others, as long as the two lists share no
    // name.
    EXPECT_EQ(tables.size(), 72u);
    for (const auto& name : droppedTables)
        EXPECT_TRUE(tables.contains(name)) << name;
    for (const auto& name : KXDBTablesV1::ordered())
        EXPECT_TRUE(tables.contains(name)) << name;
    // At version 1 these two tables end in references to project and turn, both among the dropped
    // tables. In the latest schema neither column is left: conversation ends in rev and message in
    // v.
    EXPECT_EQ(columnsOf(connection, "conversation").back(), "project_id");
    EXPECT_EQ(columnsOf(connection, "message").back(), "turn_id");
}

// Compares whole sets, so a leftover object fails the test just as a missing one does. Adding a
// table, view or index in a migration means extending the matching list.
TEST(KXDBSchemaTest, LatestSchemaHasExactlyTheLiveTablesViewsAndIndexes) {
    FreshDatabase db;
    EXPECT_EQ(schemaObjects(db.connection, "table"), KXDBTablesTarget::set());
    // Kept as a list because it is used twice, once as a set for the names and once to select from
    // each view. SQLite does not check the tables and columns of a view when it is created, so
    // only a query shows that the view still works.
    auto views = KXDBTablesV11::views();
    EXPECT_EQ(schemaObjects(db.connection, "view"), std::set<std::string>(views.begin(), views.end()));
    // Holds only indexes made by name. Those that SQLite creates itself for UNIQUE constraints, as
    // on notify_pref, do not appear, so schemaObjects has to leave them out for this to match.
    EXPECT_EQ(schemaObjects(db.connection, "index"), (std::set<std::string>{"tombstone_expiry",
                                                                            "conversation_activity",
                                                                            "conversation_machine",
                                                                            "conversation_agent",
                                                                            "conversation_trash_due",
                                                                            "session_tag_uq",
                                                                            "session_conversation",
                                                                            "approval_rule_conv",
                                                                            "approval_rule_agent",
                                                                            "message_conv_time",
                                                                            "conversation_alias_conv",
                                                                            "conversation_detail_cache_lru",
                                                                            "conversation_state_pinned",
                                                                            "conversation_state_archived",
                                                                            "draft_conv_scope_uq",
                                                                            "draft_new_task_uq",
                                                                            "notification_seen_exp",
                                                                            "setting_dirty",
                                                                            "usage_day_day",
                                                                            "usage_session_conv",
                                                                            "usage_window_sample_age",
                                                                            "diag_event_time"}));
    // Every view compiles against the final tables.
    for (const auto& view : views)
        EXPECT_NO_THROW(db.connection.query("SELECT * FROM " + view)) << view;
}

// Column order is part of the check, not just the names. Inserts without a column list rely on it,
// and so does the comparison of the models with their tables, which goes by index.
TEST(KXDBSchemaTest, LatestSchemaColumnsInOrder) {
    // ALTER TABLE ADD COLUMN puts a new column last, so a column added that way belongs at the end
    // of its list here, as with needs_user in conversation_state, even where it would read better
    // elsewhere.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"tombstone", {"entity", "id", "deleted_ms", "expires_ms", "v"}},
        {"schema_migrations", {"version", "name", "applied_ms", "checksum"}},
        {"agent_def",
         {"agent_id", "display_name", "short_name", "vendor", "kind", "logo_asset", "aliases_json", "enabled",
          "min_runtime", "support_level", "capabilities_json", "sort_order", "source", "updated_ms"}},
        {"machine",
         {"machine_id", "host", "nickname", "platform", "os_version", "home_dir", "daemon_version",
          "app_version", "color_index", "monitor_only", "confirmed_by_server", "last_seen_ms",
          "daemon_state_json", "merged_into", "retired_ms", "v", "deleted_ms"}},
        {"machine_agent",
         {"machine_id", "agent_id", "installed", "agent_version", "readiness", "auth_state", "support_level",
          "capabilities_json", "reasons_json", "detected_ms", "ttl_ms"}},
        {"conversation",
         {"conversation_id",
          "kind",
          "machine_id",
          "agent_id",
          "agent_snapshot_json",
          "cwd",
          "git_branch",
          "native_id",
          "primary_session_id",
          "started_by",
          "origin_device_id",
          "title_user",
          "title_native",
          "title_summary",
          "title_prompt",
          "title_source",
          "lifecycle",
          "last_turn_id",
          "last_turn_outcome",
          "last_turn_ms",
          "forked_from",
          "created_ms",
          "updated_ms",
          "last_activity_ms",
          "v",
          "deleted_ms",
          "composer_modes_json",
          "trashed_ms",
          "purge_after_ms",
          "rev"}},
        {"session",
         {"session_id", "conversation_id", "tag", "container_role", "active", "seq_cursor", "seq_server",
          "metadata_version", "agent_state_version", "key_scheme", "host_pid", "started_by", "last_alive_ms",
          "created_ms", "updated_ms", "v", "deleted_ms", "metadata_json", "agent_state_json"}},
        {"approval_rule",
         {"rule_id", "scope", "conversation_id", "machine_id", "agent_id", "tool", "match_kind",
          "match_value", "risk_cap", "source_approval_id", "expires_ms", "last_used_ms", "used_count",
          "created_ms", "updated_ms", "v", "rev", "deleted_ms", "origin_device_id"}},
        {"message",
         {"message_id", "conversation_id", "session_id", "seq", "role", "kind", "origin", "created_ms",
          "native_record_id", "origin_local_id", "body_enc", "body_format", "size_bytes", "source_ref", "v"}},
        {"conversation_alias", {"kind", "value", "conversation_id", "source", "created_ms"}},
        {"conversation_detail_cache",
         {"conversation_id", "state", "loaded_from_seq", "loaded_to_seq", "message_count", "bytes",
          "last_opened_ms", "fetched_ms", "evict_after_ms"}},
        {"conversation_fts", {"title", "preview", "project"}},
        {"conversation_preview", {"conversation_id", "first_user_text", "last_agent_text", "updated_ms"}},
        {"conversation_state",
         {"conversation_id",
          "pinned",
          "pinned_at_ms",
          "archived",
          "archived_at_ms",
          "hidden",
          "hidden_at_ms",
          "purged",
          "purged_at_ms",
          "studio_hidden",
          "unread",
          "read_through_ms",
          "updated_ms",
          "v",
          "archive_reason",
          "created_ms",
          "rev",
          "deleted_ms",
          "origin_device_id",
          "needs_user"}},
        {"draft",
         {"draft_id", "scope", "conversation_id", "text", "fields_json", "attachments_json", "updated_ms",
          "v", "created_ms", "rev", "deleted_ms", "origin_device_id"}},
        {"message_fts", {"text"}},
        {"read_position",
         {"conversation_id", "last_read_message_id", "last_read_created_ms", "last_read_seq", "anchor_offset",
          "created_ms", "updated_ms", "v"}},
        {"notification_seen", {"notification_key", "delivered_ms", "expires_ms"}},
        {"notify_pref",
         {"singleton", "approval_alerts", "completion_alerts", "error_alerts", "offline_alerts",
          "quiet_hours_enabled", "quiet_hours_tz", "quiet_hours_start_hour", "quiet_hours_end_hour",
          "quiet_hours_approval_exception", "marketing_enabled", "rev", "dirty", "updated_ms",
          "subagent_done_alerts", "idle_alerts", "idle_alert_minutes", "file_alerts"}},
        {"notify_rule",
         {"scope", "machine_id", "agent_id", "conversation_id", "mode", "dirty", "updated_ms",
          "muted_until_ms"}},
        {"setting",
         {"surface", "key", "scope", "value_json", "v", "updated_ms", "synced_ms", "created_ms", "rev",
          "deleted_ms", "origin_device_id"}},
        {"kv_doc", {"key", "kv_version", "value_json", "dirty", "fetched_ms", "updated_ms"}},
        {"sync_cursor", {"scope", "key", "value", "updated_ms", "v"}},
        {"price_model",
         {"model", "provider", "input_micros_per_mtok", "output_micros_per_mtok",
          "cache_read_micros_per_mtok", "cache_write_micros_per_mtok", "source", "fetched_ms", "as_of"}},
        {"usage_agent_status",
         {"machine_id",
          "agent_id",
          "status",
          "error_code",
          "source_kind",
          "tool",
          "tool_version",
          "coverage_from",
          "coverage_to",
          "retention_limited",
          "daily_quality",
          "prices_as_of",
          "price_source",
          "limit_reset_ms",
          "quota_reason",
          "observed_ms",
          "collector_app",
          "collector_build",
          "schema_version",
          "via",
          "daily_attribution",
          "credits_has",
          "credits_unlimited",
          "credits_balance_micros",
          "credits_currency",
          "credits_resets_ms",
          "extra_used_micros",
          "extra_limit_micros",
          "extra_period",
          "extra_resets_ms",
          "fingerprint_hash",
          "activity_json"}},
        {"usage_budget",
         {"budget_id", "kind", "scope", "scope_id", "threshold_micros", "threshold_percent", "enabled",
          "updated_ms", "v", "created_ms", "rev", "deleted_ms", "origin_device_id"}},
        {"usage_alert_event", {"budget_id", "period_key", "level", "fired_ms", "acked_ms", "v"}},
        {"usage_day",
         {"machine_id", "agent_id", "day", "tz", "input_tokens", "output_tokens", "cache_read_tokens",
          "cache_write_tokens", "reasoning_tokens", "tokens", "request_count", "cost_usd_micros",
          "is_lower_bound", "quality", "source_kind", "updated_ms"}},
        {"usage_session",
         {"machine_id", "agent_id", "ref", "conversation_id", "project_ref", "project_name", "total_tokens",
          "request_count", "cost_usd_micros", "managed_by_pelto", "last_activity_ms"}},
        {"usage_window",
         {"machine_id", "agent_id", "window_id", "used_percent", "window_minutes", "resets_ms", "status",
          "status_derived", "plan_type", "source_kind", "observed_ms", "stale", "is_placeholder",
          "usage_known", "label_key", "account_ref"}},
        {"entity_seen",
         {"entity_type", "entity_id", "first_seen_ms", "last_seen_ms", "seen_via", "created_ms", "updated_ms",
          "v"}},
        {"visibility_override",
         {"entity_type", "entity_id", "mode", "created_ms", "updated_ms", "v", "rev", "deleted_ms",
          "origin_device_id"}},
        {"module_def",
         {"module_id", "surfaces", "kind", "always_visible", "sort_order", "deprecated_ms", "updated_ms",
          "v"}},
        {"setting_def",
         {"surface", "key", "scope", "value_type", "default_json", "enum_json", "backed_by", "backing_ref",
          "legacy_key", "group_key", "ui_visible", "requires_module", "deprecated_ms", "updated_ms", "v"}},
        {"usage_window_sample",
         {"machine_id", "agent_id", "window_id", "observed_ms", "used_percent", "window_minutes", "resets_ms",
          "plan_type", "source_kind", "v"}},
        {"usage_source_config",
         {"machine_id", "agent_id", "adapter", "log_root", "glob", "format", "mapping_json", "quota_file",
          "last_error_code", "created_ms", "updated_ms", "v", "deleted_ms"}},
        {"diag_event",
         {"event_id", "at_ms", "kind", "method", "path", "status_code", "error_code", "error_domain",
          "raw_reason", "duration_ms", "v"}},
        {"diag_stat", {"key", "value_json", "updated_ms", "v"}},
        {"relay_cursor", {"session_id", "acked_seq", "history_before_cursor", "seq_floor", "updated_ms"}},
    };
    // A map silently drops a repeated key, so a table entered twice would hide one of its lists.
    // The count catches that, and it equals the size of the target table list.
    ASSERT_EQ(expected.size(), 39u);
    FreshDatabase db;
    for (const auto& [table, columns] : expected)
        EXPECT_EQ(columnsOf(db.connection, table), columns) << table;
}

namespace {

/// Whether `sql` runs on the database; its work is undone either way.
bool accepted(SQLiteConnection& connection, const std::string& sql) {
    // A type of its own, so that the throw that ends a successful run cannot be mistaken for a
    // real error.
    struct Undo {};
    try {
        // Runs the script inside a transaction and then leaves by throwing, so nothing is
        // committed and the next script finds the same rows. Since no commit takes place, only
        // rules that SQLite checks while the statements run can cause a refusal.
        connection.transaction([&] {
            connection.executeScript(sql);
            throw Undo{};
        });
    } catch (const Undo&) {
        // Undo is thrown after the script, so arriving here means that every statement in it ran.
        return true;
    } catch (const KXDBError& e) {
        // Only errors raised by SQLite count as a refusal; any other kind is passed on and fails
        // the test. False says that SQLite rejected the script, whatever its reason.
        if (e.code() != KXDBError::Code::sqlite)
            throw;
        return false;
    }
    // Reached only if the transaction returned normally, which the throw above rules out; the
    // function still needs a value on this path.
    return false;
}

// An unfinished statement: the column list is left open so that a case can add columns before
// closing it. Adding ', kind) VALUES (...)' names a seventh column, while ') VALUES (...)' uses
// just these six.
const char* const conversationColumns = "INSERT INTO conversation (conversation_id, machine_id, agent_id, "
                                        "created_ms, updated_ms, last_activity_ms";

} // namespace

// Tries many small scripts against one fixed set of rows and compares the outcome with the
// expected one. The rules are tested in SQL, without the models, so they hold for anything that
// writes to the database.
TEST(KXDBSchemaTest, ConstraintsRefuseWhatTheTablesDoNotAllow) {
    FreshDatabase db;
    // The rows that the cases build on: one machine, two conversations on it and one live session
    // with the tag 'tag-1'. The second conversation shows that a rule applies within one
    // conversation: the same native record id is refused twice in c1 but accepted in c1 and c2.
    db.connection.executeScript(R"(
        INSERT INTO machine (machine_id) VALUES ('m1');
        INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, last_activity_ms)
            VALUES ('c1', 'm1', 'codex', 1, 1, 1), ('c2', 'm1', 'codex', 1, 1, 1);
        INSERT INTO session (session_id, conversation_id, tag, active, created_ms, updated_ms)
            VALUES ('s1', 'c1', 'tag-1', 1, 1, 1);
    )");
    const std::string conv = conversationColumns;
    // Each pair is a script and whether it should run. Neighbouring pairs mark the edge of a rule.
    // A live session blocks another with the same tag, but once it has deleted_ms the tag is free,
    // whereas a soft-deleted new_task draft still blocks a second one. Lifecycle 'tombstone' and
    // deleted_ms are accepted together and refused apart. The day '2024-1-01' is refused while
    // '2024-13-01' passes, so the usage_day check looks at the shape of the text and not at the
    // calendar.
    const std::vector<std::pair<std::string, bool>> cases = {
        // conversation
        {conv + ", lifecycle) VALUES ('x', 'm1', 'a', 1, 1, 1, 'tombstone')", false},
        {conv + ", deleted_ms) VALUES ('x', 'm1', 'a', 1, 1, 1, 5)", false},
        {conv + ", lifecycle, deleted_ms) VALUES ('x', 'm1', 'a', 1, 1, 1, 'tombstone', 5)", true},
        {conv + ", trashed_ms) VALUES ('x', 'm1', 'a', 1, 1, 1, 5)", false},
        {conv + ", trashed_ms, purge_after_ms) VALUES ('x', 'm1', 'a', 1, 1, 1, 5, 9)", true},
        {conv + ", forked_from) VALUES ('x', 'm1', 'a', 1, 1, 1, 'x')", false},
        {conv + ", forked_from) VALUES ('x', 'm1', 'a', 1, 1, 1, 'nowhere')", false},
        {conv + ", agent_snapshot_json) VALUES ('x', 'm1', 'a', 1, 1, 1, '')", false},
        {conv + ", kind) VALUES ('x', 'm1', 'a', 1, 1, 1, 'Normal')", false},
        {conv + ") VALUES ('x', 'no-machine', 'a', 1, 1, 1)", false},
        {"DELETE FROM conversation WHERE conversation_id = 'c1'", false}, // it still has a session
        // session
        {"INSERT INTO session (session_id, conversation_id, tag, active, created_ms, updated_ms) "
         "VALUES ('s2', 'c1', 'tag-1', 1, 1, 1)",
         false},
        {"UPDATE session SET deleted_ms = 5; INSERT INTO session (session_id, conversation_id, tag, active, "
         "created_ms, "
         "updated_ms) VALUES ('s2', 'c1', 'tag-1', 1, 1, 1)",
         true},
        {"UPDATE session SET started_by = 'phone'", false},
        {"UPDATE session SET active = 2", false},
        {"UPDATE session SET key_scheme = 'derived_v1'", false},
        // message
        {"INSERT INTO message (message_id, conversation_id, role, kind, created_ms) VALUES ('x', 'c1', "
         "'user', 'text', 1)",
         false},
        {"INSERT INTO message (message_id, conversation_id, role, kind, created_ms) VALUES ('x', 'c1', "
         "'user', 'event', 1)",
         true},
        {"INSERT INTO message (message_id, conversation_id, role, kind, created_ms, source_ref, "
         "native_record_id) "
         "VALUES ('x', 'c1', 'user', 'text', 1, 'f:1', 'n'), ('y', 'c1', 'user', 'text', 1, 'f:2', 'n')",
         false},
        {"INSERT INTO message (message_id, conversation_id, role, kind, created_ms, source_ref, "
         "native_record_id) "
         "VALUES ('x', 'c1', 'user', 'text', 1, 'f:1', 'n'), ('y', 'c2', 'user', 'plan', 1, 'f:2', 'n'), "
         "('z', 'c1', 'user', 'text', 1, 'f:3', NULL), ('w', 'c1', 'user', 'text', 1, 'f:4', NULL)",
         true},
        {"INSERT INTO message (message_id, conversation_id, session_id, role, kind, created_ms) "
         "VALUES ('x', 'c1', 'no-session', 'user', 'event', 1)",
         false},
        // approval_rule
        {"INSERT INTO approval_rule (rule_id, tool, match_kind, created_ms, updated_ms) VALUES ('r', 't', "
         "'tool', 1, 1)",
         false},
        {"INSERT INTO approval_rule (rule_id, scope, conversation_id, machine_id, agent_id, tool, "
         "match_kind, "
         "created_ms, updated_ms) VALUES ('r', 'machine_agent', 'c1', 'm1', 'a', 't', 'tool', 1, 1)",
         false},
        {"INSERT INTO approval_rule (rule_id, scope, machine_id, tool, match_kind, created_ms, updated_ms) "
         "VALUES ('r', 'machine_agent', 'm1', 't', 'tool', 1, 1)",
         false},
        {"INSERT INTO approval_rule (rule_id, conversation_id, machine_id, agent_id, tool, match_kind, "
         "created_ms, "
         "updated_ms) VALUES ('r', 'c1', 'm1', 'a', 't', 'tool', 1, 1)",
         true},
        {"INSERT INTO approval_rule (rule_id, conversation_id, tool, match_kind, match_value, created_ms, "
         "updated_ms) "
         "VALUES ('r', 'c1', 't', 'tool', 'x', 1, 1)",
         false},
        {"INSERT INTO approval_rule (rule_id, conversation_id, tool, match_kind, created_ms, updated_ms) "
         "VALUES ('r', 'c1', 't', 'path_prefix', 1, 1)",
         false},
        {"INSERT INTO approval_rule (rule_id, conversation_id, tool, match_kind, risk_cap, created_ms, "
         "updated_ms) "
         "VALUES ('r', 'c1', 't', 'tool', 'danger', 1, 1)",
         false},
        {"INSERT INTO approval_rule (rule_id, conversation_id, tool, match_kind, used_count, created_ms, "
         "updated_ms) "
         "VALUES ('r', 'c1', 't', 'tool', -1, 1, 1)",
         false},
        // draft
        {"INSERT INTO draft (draft_id, scope, conversation_id, updated_ms, created_ms) VALUES ('d', "
         "'new_task', 'c1', 1, 1)",
         false},
        {"INSERT INTO draft (draft_id, scope, updated_ms, created_ms) VALUES ('d', 'terminal', 1, 1)", false},
        {"INSERT INTO draft (draft_id, scope, updated_ms, created_ms, deleted_ms) VALUES ('d', 'new_task', "
         "1, 1, 1); "
         "INSERT INTO draft (draft_id, scope, updated_ms, created_ms) VALUES ('e', 'new_task', 1, 1)",
         false},
        {"INSERT INTO draft (draft_id, scope, conversation_id, updated_ms, created_ms) VALUES "
         "('d', 'conversation', 'c1', 1, 1), ('e', 'terminal', 'c1', 1, 1)",
         true},
        {"INSERT INTO draft (draft_id, scope, conversation_id, updated_ms, created_ms) VALUES "
         "('d', 'conversation', 'c1', 1, 1), ('e', 'conversation', 'c1', 1, 1)",
         false},
        {"INSERT INTO draft (draft_id, scope, updated_ms, created_ms, fields_json) VALUES ('d', 'new_task', "
         "1, 1, '')",
         false},
        // detail cache, state, read position
        {"INSERT INTO conversation_detail_cache (conversation_id, state) VALUES ('c1', 'partial')", false},
        {"INSERT INTO conversation_detail_cache (conversation_id, state) VALUES ('c1', 'loading')", true},
        {"INSERT INTO conversation_detail_cache (conversation_id, message_count) VALUES ('c1', -1)", false},
        {"INSERT INTO conversation_state (conversation_id, archived, updated_ms, created_ms) VALUES ('c1', "
         "1, 1, 1)",
         false},
        {"INSERT INTO conversation_state (conversation_id, archive_reason, updated_ms, created_ms) "
         "VALUES ('c1', 'user', 1, 1)",
         false},
        {"INSERT INTO conversation_state (conversation_id, pinned, updated_ms, created_ms) VALUES ('c1', 2, "
         "1, 1)",
         false},
        {"INSERT INTO conversation_state (conversation_id, updated_ms, created_ms) VALUES ('nowhere', 1, 1)",
         false},
        {"INSERT INTO read_position (conversation_id, last_read_created_ms, created_ms, updated_ms) VALUES "
         "('c1', 1, 1, 1)",
         true},
        // catalog
        {"UPDATE machine SET color_index = 16", false},
        {"UPDATE machine SET color_index = 15", true},
        {"UPDATE machine SET merged_into = 'm1'", false},
        {"INSERT INTO machine_agent (machine_id, agent_id, installed, detected_ms) VALUES ('nowhere', 'a', "
         "1, 1)",
         false},
        {"INSERT INTO agent_def (agent_id, display_name, kind, aliases_json, updated_ms) VALUES ('a', 'A', "
         "'acp', '', 1)",
         false},
        // notifications
        {"INSERT INTO notify_pref (updated_ms) VALUES (1); INSERT INTO notify_pref (updated_ms) VALUES (1)",
         false},
        {"INSERT INTO notify_pref (updated_ms, idle_alert_minutes) VALUES (1, 4)", false},
        {"INSERT INTO notify_pref (updated_ms, idle_alert_minutes, approval_alerts) VALUES (1, 1440, 2)",
         true},
        {"INSERT INTO notify_rule (scope, mode, updated_ms) VALUES ('machine', 'approval_only', 1)", false},
        {"INSERT INTO notification_seen VALUES ('k', 5, 5)", false},
        // settings, sync, diagnostics, tombstones
        {"INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms) "
         "VALUES ('mac', 'k', 'device', 'nope', 1, 1)",
         false},
        {"INSERT INTO kv_doc (key, dirty, updated_ms) VALUES ('k', 2, 1)", false},
        {"INSERT INTO diag_stat VALUES ('k', '{', 1, 1)", false},
        {"INSERT INTO tombstone (entity, id, deleted_ms, expires_ms) VALUES ('conversation', 'c', 5, 5)",
         false},
        // usage
        {"INSERT INTO usage_day (machine_id, agent_id, day, tz, updated_ms) VALUES ('m', 'a', '2024-1-01', "
         "'UTC', 1)",
         false},
        {"INSERT INTO usage_day (machine_id, agent_id, day, tz, updated_ms) VALUES ('m', 'a', '2024-13-01', "
         "'UTC', 1)",
         true},
        {"INSERT INTO usage_budget (budget_id, kind, scope, threshold_micros, threshold_percent, updated_ms, "
         "created_ms) "
         "VALUES ('b', 'daily_cost', 'account', 5000000, 80, 1, 1)",
         false},
        {"INSERT INTO usage_budget (budget_id, kind, scope, threshold_percent, updated_ms, created_ms) "
         "VALUES ('b', 'quota_percent', 'account', 101, 1, 1)",
         false},
        {"INSERT INTO usage_budget (budget_id, kind, scope, threshold_percent, updated_ms, created_ms) "
         "VALUES ('b', 'quota_percent', 'account', 100, 1, 1)",
         true},
        {"INSERT INTO usage_alert_event (budget_id, period_key, level, fired_ms) VALUES ('nowhere', 'p', 80, "
         "1)",
         false},
        {"INSERT INTO usage_window (machine_id, agent_id, window_id, used_percent) VALUES ('m', 'a', 'w', "
         "100.5)",
         false},
        {"INSERT INTO usage_window_sample (machine_id, agent_id, window_id, observed_ms, used_percent) "
         "VALUES ('m', 'a', 'w', 1, -0.1)",
         false},
        {"INSERT INTO usage_source_config (machine_id, agent_id, adapter, log_root, format, mapping_json, "
         "created_ms, "
         "updated_ms) VALUES ('m', 'a', 'custom_jsonl', '/logs', 'jsonl', '{}', 1, 1)",
         false},
        {"INSERT INTO usage_source_config (machine_id, agent_id, adapter, log_root, \"glob\", format, "
         "mapping_json, "
         "created_ms, updated_ms) VALUES ('m', 'a', 'custom_jsonl', '/logs', '*.jsonl', 'jsonl', '{}', 1, 1)",
         true},
        {"INSERT INTO usage_agent_status (machine_id, agent_id, status, daily_attribution) "
         "VALUES ('m', 'a', 'ok', 'session-attributed')",
         false},
    };
    // Every script starts from the same rows because accepted() undoes its work, so cases can be
    // added, removed or reordered freely, and ids such as 'x' can be reused.
    for (const auto& [sql, expected] : cases)
        EXPECT_EQ(accepted(db.connection, sql), expected) << sql;
}

// Fills one row into each table that depends on a conversation, deletes the conversation and
// checks what is left. The outcome comes from the foreign key actions alone, as the script deletes
// nothing else.
TEST(KXDBSchemaTest, DeletingAConversationTakesItsDependentRowsAlong) {
    FreshDatabase db;
    // No session is inserted, because a conversation that still has one cannot be deleted. The
    // approval rule is already soft-deleted, which shows that such a row goes along as well. The
    // delete runs last in the same script, after every dependent row is in place.
    db.connection.executeScript(R"(
        INSERT INTO machine (machine_id) VALUES ('m1');
        INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, last_activity_ms)
            VALUES ('c1', 'm1', 'codex', 1, 1, 1);
        INSERT INTO message (message_id, conversation_id, role, kind, created_ms) VALUES ('x', 'c1', 'user', 'event', 1);
        INSERT INTO conversation_alias VALUES ('native', 'n1', 'c1', 'mac_mirror', 1);
        INSERT INTO conversation_preview (conversation_id, updated_ms) VALUES ('c1', 1);
        INSERT INTO conversation_detail_cache (conversation_id, state, fetched_ms) VALUES ('c1', 'full', 1);
        INSERT INTO conversation_state (conversation_id, updated_ms, created_ms) VALUES ('c1', 1, 1);
        INSERT INTO draft (draft_id, scope, conversation_id, updated_ms, created_ms) VALUES ('d', 'conversation', 'c1', 1, 1);
        INSERT INTO read_position (conversation_id, last_read_created_ms, created_ms, updated_ms) VALUES ('c1', 1, 1, 1);
        INSERT INTO approval_rule (rule_id, conversation_id, tool, match_kind, created_ms, updated_ms, deleted_ms)
            VALUES ('r', 'c1', 't', 'tool', 1, 1, 1);
        INSERT INTO usage_session (machine_id, agent_id, ref, conversation_id) VALUES ('m1', 'codex', 'ref', 'c1');
        INSERT INTO machine_agent (machine_id, agent_id, installed, detected_ms) VALUES ('m1', 'codex', 1, 1);
        DELETE FROM conversation;
    )");
    // Each of these tables held exactly one row before the delete, so a count of zero means that
    // the row went with its conversation.
    for (const char* table :
         {"message", "conversation_alias", "conversation_preview", "conversation_detail_cache",
          "conversation_state", "draft", "read_position", "approval_rule"})
        EXPECT_EQ(db.connection.scalarInt64(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // Usage figures outlive the conversation: the row stays and only its link is set to NULL.
    EXPECT_EQ(db.connection.scalarInt64("SELECT COUNT(*) FROM usage_session WHERE conversation_id IS NULL"),
              1);
    // Detected agents go with their machine. The usage_session row kept above still names m1 and
    // does not prevent the delete.
    db.connection.execute("DELETE FROM machine");
    EXPECT_EQ(db.connection.scalarInt64("SELECT COUNT(*) FROM machine_agent"), 0);
}

namespace {

/// A migrated and seeded database for the visibility views.
struct SeededDatabase {
    // Declared before db, which opens a file inside it; destruction in reverse order closes the
    // database first. Opening KXDB also supplies catalog rows: the tests below find agents,
    // modules and settings that they never insert.
    TempDir dir;
    KXDB db{dir / "kx.sqlite3", false, false};

    // Returns the first column of each row as text, in the order the query yields them. Further
    // columns are ignored, so a query that needs several has to join them into one.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& row : db.query(sql))
            out.push_back(row[0].description());
        return out;
    }
    // Turns the first row into one line of text, its values separated by blanks, so that a whole
    // row can be compared with a short literal. NULL appears as the word NULL, and further rows
    // are ignored.
    std::string line(const std::string& sql) {
        auto row = db.queryOne(sql);
        // A missing row gets a text of its own, which keeps it apart from a row whose values are
        // all NULL.
        if (!row)
            return "<none>";
        std::string out;
        for (const auto& value : row->orderedValues())
            out += (out.empty() ? "" : " ") + value.description();
        return out;
    }
};

} // namespace

// A machine row alone does not make a machine visible. The view wants a reason, such as a
// last-seen time, a server confirmation, an entity_seen row, a conversation or a show override,
// and a live hide override outweighs it.
TEST(KXDBSchemaTest, VisibleMachinesNeedAReasonAndNoHideOverride) {
    SeededDatabase s;
    // One machine for each rule, named after it. 'nothing' has no reason at all and must be
    // absent. 'talked' has only a conversation, and that one is in the trash. 'hidden' and
    // 'withdrawn' have the same last-seen time and a hide override, but the override of
    // 'withdrawn' is soft-deleted and so has no effect. 'retired', 'merged' and 'deleted' each
    // have a reason and must still be missing; 'retired' even has a show override, so retirement
    // is stronger than an override.
    s.db.executeScript(R"(
        INSERT INTO machine (machine_id, host, last_seen_ms) VALUES ('beat', 'host-a', 5);
        INSERT INTO machine (machine_id, confirmed_by_server) VALUES ('confirmed', 1);
        INSERT INTO machine (machine_id, nickname, host) VALUES ('seen', 'Nick', 'host-s');
        INSERT INTO entity_seen VALUES ('machine', 'seen', 1, 1, 'installed', 1, 1, 1);
        INSERT INTO machine (machine_id) VALUES ('talked'), ('nothing'), ('shown');
        INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, last_activity_ms, trashed_ms,
            purge_after_ms) VALUES ('c', 'talked', 'codex', 1, 1, 1, 2, 3);
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms) VALUES ('machine', 'shown', 'show', 1, 1);
        INSERT INTO machine (machine_id, last_seen_ms) VALUES ('hidden', 5), ('withdrawn', 5);
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms) VALUES ('machine', 'hidden', 'hide', 1, 1);
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms, deleted_ms)
            VALUES ('machine', 'withdrawn', 'hide', 1, 1, 2);
        INSERT INTO machine (machine_id, last_seen_ms, retired_ms) VALUES ('retired', 5, 6);
        INSERT INTO machine (machine_id, confirmed_by_server, merged_into) VALUES ('merged', 1, 'beat');
        INSERT INTO machine (machine_id, last_seen_ms, deleted_ms) VALUES ('deleted', 5, 6);
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms) VALUES ('machine', 'retired', 'show', 1, 1);
    )");
    // Six of the eleven machines remain. The sort makes the comparison independent of the order in
    // which the view finds them.
    EXPECT_EQ(s.column("SELECT machine_id FROM v_visible_machine ORDER BY machine_id"),
              (std::vector<std::string>{"beat", "confirmed", "seen", "shown", "talked", "withdrawn"}));
    // The line holds the id, a display name, the last-seen time and four flags. The third flag is
    // 1 here, for the machine with a last-seen time, and the fourth is 1 for 'seen' below, which
    // has an entity_seen row.
    EXPECT_EQ(s.line("SELECT * FROM v_visible_machine WHERE machine_id = 'beat'"), "beat host-a 5 0 1 0 0");
    // The nickname is used for display although the row has a host too; 'beat' above has no
    // nickname and falls back to its host.
    EXPECT_EQ(s.line("SELECT * FROM v_visible_machine WHERE machine_id = 'seen'"), "seen Nick NULL 0 0 0 1");
    // Visible with all four flags at 0: the view accepts server confirmation as a reason but does
    // not report it among these columns. With neither nickname nor host, the name is NULL.
    EXPECT_EQ(s.line("SELECT * FROM v_visible_machine WHERE machine_id = 'confirmed'"),
              "confirmed NULL NULL 0 0 0 0");
    // The conversation is in the trash and still counts, both for this flag and as the reason why
    // the machine is listed.
    EXPECT_EQ(s.line("SELECT has_conversation FROM v_visible_machine WHERE machine_id = 'talked'"), "1");
}

// Visible and startable are separate answers: an agent can be worth showing while no new work can
// be started with it. The expected lines cover each way in which the two differ.
TEST(KXDBSchemaTest, AgentVisibilityAndStartability) {
    SeededDatabase s;
    // 'listed' is a visible machine and 'unlisted' is not, which decides whether an installed
    // agent counts. The other rows each change one thing: claude is disabled in the catalog, codex
    // is hidden, gemini is shown without being installed, and custom:abc and homebrew are
    // installed but not in the catalog. 'ghost' and 'former' exist only as overrides, the second
    // one withdrawn.
    s.db.executeScript(R"(
        INSERT INTO machine (machine_id, last_seen_ms) VALUES ('listed', 1);
        INSERT INTO machine (machine_id) VALUES ('unlisted');
        INSERT INTO machine_agent (machine_id, agent_id, installed, detected_ms) VALUES
            ('listed', 'codex', 1, 1), ('listed', 'claude', 1, 1), ('listed', 'custom:abc', 1, 1),
            ('listed', 'homebrew', 1, 1), ('unlisted', 'kimi', 1, 1), ('listed', 'dsh', 0, 1);
        UPDATE agent_def SET enabled = 0 WHERE agent_id = 'claude';
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms) VALUES
            ('agent', 'codex', 'hide', 1, 1), ('agent', 'gemini', 'show', 1, 1), ('agent', 'ghost', 'hide', 1, 1);
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms, deleted_ms) VALUES
            ('agent', 'former', 'show', 1, 1, 2);
    )");
    // Ends right after the equals sign, so each call adds a quoted agent id. The expected lines
    // below list their values in this column order.
    const std::string columns =
        "SELECT in_catalog, def_enabled, sort_order, installed_any, custom_configured, "
        "used_before, has_conversation, override_mode, visible, startable "
        "FROM v_agent_visibility WHERE agent_id = ";
    // Installed and enabled, yet the hide override sets both visible and startable, the last two
    // values, to 0.
    EXPECT_EQ(s.line(columns + "'codex'"), "1 1 10 1 0 0 0 hide 0 0");
    // Disabling the definition takes away startable only; the agent is installed and stays
    // visible.
    EXPECT_EQ(s.line(columns + "'claude'"), "1 0 20 1 0 0 0 NULL 1 0");
    // A show override makes the agent visible, but without an installation it cannot be started.
    EXPECT_EQ(s.line(columns + "'gemini'"), "1 1 108 0 0 0 0 show 1 0");
    EXPECT_EQ(s.line(columns + "'custom:abc'"), "0 1 1000 1 1 0 0 NULL 1 1");
    EXPECT_EQ(s.line(columns + "'homebrew'"), "0 1 1000 1 0 0 0 NULL 1 1");
    // Installed only on a machine that is not visible, so installed_any is 0 and nothing else
    // makes the agent visible.
    EXPECT_EQ(s.line(columns + "'kimi'"), "1 1 40 0 0 0 0 NULL 0 0");
    // An override does not create an agent: a hide for an id that nothing else knows gives no row,
    // and neither does the withdrawn show of 'former'.
    EXPECT_EQ(s.line(columns + "'ghost'"), "<none>");
    EXPECT_EQ(s.line(columns + "'former'"), "<none>");
    EXPECT_EQ(s.line("SELECT has_data FROM v_module_has_data WHERE module_id = 'terminal_mirror'"), "1");
}

// Checks which machine and agent pairs the usage view lists, how it grades them, and when a usage
// window counts as quota data.
TEST(KXDBSchemaTest, UsageScopeAndTiers) {
    SeededDatabase s;
    // Five pairs with different evidence. codex on 'm' has a failed status and only a placeholder
    // window; claude has a good status and no window; kimi has a window but no status row. codex
    // on 'gone' belongs to a machine that is not visible, and dsh is hidden for usage only, so
    // neither of these two may appear in the result.
    s.db.executeScript(R"(
        INSERT INTO machine (machine_id, last_seen_ms) VALUES ('m', 1);
        INSERT INTO machine (machine_id) VALUES ('gone');
        INSERT INTO entity_seen VALUES ('agent', 'codex', 1, 1, 'usage', 1, 1, 1), ('agent', 'claude', 1, 1, 'usage', 1, 1, 1),
            ('agent', 'kimi', 1, 1, 'usage', 1, 1, 1), ('agent', 'dsh', 1, 1, 'usage', 1, 1, 1);
        INSERT INTO usage_agent_status (machine_id, agent_id, status) VALUES ('m', 'codex', 'unavailable'),
            ('m', 'claude', 'ok'), ('gone', 'codex', 'ok'), ('m', 'dsh', 'ok');
        INSERT INTO usage_window (machine_id, agent_id, window_id, is_placeholder) VALUES ('m', 'codex', 'five_hour', 1);
        INSERT INTO usage_window (machine_id, agent_id, window_id, usage_known) VALUES ('m', 'kimi', 'five_hour', 0);
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms) VALUES ('usage_agent', 'dsh', 'hide', 1, 1);
    )");
    // Joins the columns into one text per row because column() reads only the first. COALESCE is
    // needed since joining with NULL gives NULL, which would blank the whole kimi line. The
    // placeholder leaves codex at status_only, while the real window lifts kimi to data even
    // without a status.
    EXPECT_EQ(s.column("SELECT machine_id || '/' || agent_id || ' ' || COALESCE(status, 'NULL') || ' ' || "
                       "tier || ' ' || "
                       "has_quota FROM v_usage_agent_tier ORDER BY agent_id"),
              (std::vector<std::string>{"m/claude ok data 0", "m/codex unavailable status_only 0",
                                        "m/kimi NULL data 0"}));
    // Hiding an agent under usage_agent removes it from the usage view only; as an agent, dsh
    // stays visible.
    EXPECT_EQ(s.line("SELECT visible FROM v_agent_visibility WHERE agent_id = 'dsh'"), "1");
    EXPECT_EQ(s.line("SELECT has_data FROM v_module_has_data WHERE module_id = 'usage'"), "1");
    // Two windows exist, but one is a placeholder and the other has no known usage, so neither
    // gives the quota module data.
    EXPECT_EQ(s.line("SELECT has_data FROM v_module_has_data WHERE module_id = 'quota'"), "0");
    // Changes a single flag, which shows that usage_known on a real window was all that the quota
    // module was waiting for.
    s.db.execute("UPDATE usage_window SET usage_known = 1 WHERE agent_id = 'kimi'");
    EXPECT_EQ(s.line("SELECT has_data FROM v_module_has_data WHERE module_id = 'quota'"), "1");
}

// Reads the module and settings views first as seeded and then after a few changes, so the
// difference between the two module lists comes from the script in between.
TEST(KXDBSchemaTest, ModulesAndEffectiveSettings) {
    SeededDatabase s;
    // There is no ORDER BY, so the rows are compared in the order in which the view returns them;
    // rearranging the view changes this result.
    EXPECT_EQ(s.column("SELECT module_id FROM v_module_has_data"),
              (std::vector<std::string>{"machines", "agents", "archive", "trash", "hidden", "mute_rules",
                                        "approval_rules", "studio", "search", "usage", "quota", "watch",
                                        "terminal_mirror"}));
    // The modules visible before anything has been stored. Modules that depend on data, such as
    // archive or watch, are not among them yet.
    EXPECT_EQ(s.column("SELECT module_id FROM v_module_visibility WHERE visible = 1 ORDER BY sort_order"),
              (std::vector<std::string>{"home", "sessions", "new_task", "settings", "account"}));
    // Hides one module that was visible, shows one that was not and deprecates a third. The stored
    // settings cover three situations: watch.paired is live, dock_icon.show is soft-deleted with a
    // value that differs from the default, and notify.approval_alerts is stored as an ordinary
    // setting although the settings view does not list that key.
    s.db.executeScript(R"(
        INSERT INTO visibility_override (entity_type, entity_id, mode, created_ms, updated_ms) VALUES
            ('module', 'home', 'hide', 1, 1), ('module', 'skills', 'show', 1, 1);
        UPDATE module_def SET deprecated_ms = 1 WHERE module_id = 'tags';
        INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms)
            VALUES ('phone', 'watch.paired', 'device', 'true', 1, 1);
        INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms, deleted_ms)
            VALUES ('mac', 'dock_icon.show', 'device', 'true', 1, 1, 2);
        INSERT INTO setting (surface, key, scope, value_json, updated_ms, created_ms)
            VALUES ('phone', 'notify.approval_alerts', 'account', 'false', 1, 1);
    )");
    // home is gone and skills has come in through its override. watch has no override; the stored
    // watch.paired setting is the only change in the script that concerns it.
    EXPECT_EQ(s.column("SELECT module_id FROM v_module_visibility WHERE visible = 1 ORDER BY sort_order"),
              (std::vector<std::string>{"sessions", "new_task", "settings", "account", "skills", "watch"}));
    // These modules have no row at all, rather than a row marked as not visible: tags was
    // deprecated by the script, and studio is left out although v_module_has_data lists it.
    EXPECT_EQ(s.line("SELECT COUNT(*) FROM v_module_visibility WHERE module_id IN ('tags', 'studio')"), "0");
    // Nothing was stored for this key, so the view gives the default from the definition, and
    // is_set is 0.
    EXPECT_EQ(s.line("SELECT value_json, is_set FROM v_setting_effective WHERE surface = 'mac' AND key = "
                     "'prevent_sleep'"),
              "true 0");
    // The stored value is true but soft-deleted, so the view returns the default, false, and
    // reports the setting as not set.
    EXPECT_EQ(s.line("SELECT value_json, is_set FROM v_setting_effective WHERE surface = 'mac' AND key = "
                     "'dock_icon.show'"),
              "false 0");
    // A live stored value is returned with is_set 1, which tells it apart from a default that
    // happens to be the same.
    EXPECT_EQ(s.line("SELECT value_json, is_set FROM v_setting_effective WHERE surface = 'phone' AND key = "
                     "'watch.paired'"),
              "true 1");
    // The value is JSON text, so the quotation marks belong to it. The default reads 'undecided
    // (key does not exist)' in Chinese and must come through unchanged, which needs this source to
    // stay in UTF-8.
    EXPECT_EQ(s.line("SELECT value_json FROM v_setting_effective WHERE key = 'terminal_mirror.enabled'"),
              "\"未决定（键不存在）\"");
    // The script did store a value under this key, so a stored row by itself is not enough to make
    // a key appear in the view.
    EXPECT_EQ(s.line("SELECT COUNT(*) FROM v_setting_effective WHERE key = 'notify.approval_alerts'"), "0");
}
