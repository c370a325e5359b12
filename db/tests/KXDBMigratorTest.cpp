/*
 * Runs the migrator against databases in known states and checks which ones it upgrades, which it
 * refuses and what it does to the data. The fixture gives each test a fresh database file;
 * migrateTo brings it to a chosen version without going through the migrator, the test adds or
 * damages rows, and then the remaining steps are applied. The first tests look at versions,
 * history rows and errors. The later ones fix what single migrations must carry over, fill in or
 * drop, so they insert their rows at the version just before the change.
 */
#include "db/Schema/KXDBMigrator.hpp"

#include "db/Core/SQLiteConnection.hpp"
#include "db/Schema/KXDBSchema.hpp"
#include "db/tests/DatabaseFixtures.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace zentrova::db;
using zentrova::db::testing::columnsOf;
using zentrova::db::testing::migrateTo;
using zentrova::db::testing::schemaObjects;
using zentrova::testing::TempDir;

namespace {

// Holds one empty database file per test, with helpers to read its history and to capture an
// expected failure.
class KXDBMigratorTest : public ::testing::Test {
protected:
    // Declared before db, because members are destroyed in reverse order: the connection closes
    // before its folder is removed.
    TempDir dir;
    SQLiteConnection db{(dir / "kx.sqlite3").string(), false, true, 5000};

    std::vector<KXDBMigrator::StoredMigration> history() { return KXDBMigrator::storedMigrations(db); }
    // Returns the error that migrate throws, so a test can examine it. If nothing is thrown, the
    // test is marked as failed and closed() is returned merely to give the caller a value.
    // Exceptions of other types pass through.
    KXDBError migrateError() {
        try {
            KXDBMigrator::migrate(db, [] { return std::int64_t{2000}; });
        } catch (const KXDBError& e) {
            return e;
        }
        ADD_FAILURE() << "migration did not fail";
        return KXDBError::closed();
    }
    // A query without a value gives -1, which no COUNT(*) can equal, so it cannot pass for a count
    // of zero.
    std::int64_t count(const std::string& sql) { return db.scalarInt64(sql).value_or(-1); }
};

} // namespace

TEST_F(KXDBMigratorTest, NewDatabaseReceivesEveryMigration) {
    // The clock is passed in, so a fixed number in applied_ms tells which run wrote a history row.
    KXDBMigrator::migrate(db, [] { return std::int64_t{1234}; });
    EXPECT_EQ(db.userVersion(), 8);
    auto rows = history();
    ASSERT_EQ(rows.size(), 8u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The history is compared by position, so both lists must be in the same version order.
        const auto& embedded = KXDBSchema::migrations()[i];
        EXPECT_EQ(rows[i], (KXDBMigrator::StoredMigration{embedded.version, std::string(embedded.name),
                                                          KXDBSchema::checksum(embedded)}));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE applied_ms = 1234"), 8);
    // Migrating again applies nothing.
    KXDBMigrator::migrate(db, [] { return std::int64_t{9999}; });
    // The second run used the clock value 9999, so a single row with it would mean a migration was
    // applied again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE applied_ms = 9999"), 0);
}

TEST_F(KXDBMigratorTest, EarlierVersionReceivesOnlyTheMissingMigrations) {
    // The rows written here carry 500 and those of the migrator 2000: 3 old plus 5 new make 8,
    // with the old ones untouched.
    migrateTo(db, 3, 500);
    KXDBMigrator::migrate(db, [] { return std::int64_t{2000}; });
    EXPECT_EQ(db.userVersion(), 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE applied_ms = 500 AND version <= 3"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations WHERE applied_ms = 2000 AND version > 3"), 5);
}

// Each case damages a valid state in one way and names the exact error. The migrator must refuse
// it and leave both the version and the history as they were.
TEST_F(KXDBMigratorTest, RefusesForeignOrInconsistentHistories) {
    struct Case {
        const char* name;
        std::function<void(SQLiteConnection&)> arrange;
        KXDBError expected;
    };
    // The list is ordered from version 1, so index 1 is migration 2.
    const std::string checksum2 = KXDBSchema::checksum(KXDBSchema::migrations()[1]);
    const std::vector<Case> cases = {
        {"checksum",
         [](SQLiteConnection& c) {
             migrateTo(c, 3);
             c.execute("UPDATE schema_migrations SET checksum = 'f00d' WHERE version = 2");
         },
         KXDBError::migrationChecksumMismatch(2, checksum2, "f00d")},
        {"name",
         [](SQLiteConnection& c) {
             // The checksum still matches here, so only a comparison of names can notice the
             // change.
             migrateTo(c, 3);
             c.execute("UPDATE schema_migrations SET name = 'other' WHERE version = 2");
         },
         KXDBError::migrationVersionInconsistent(
             "migration 2 is named 'other', expected '0002_visibility_usage'")},
        {"newer version",
         [](SQLiteConnection& c) {
             // The history ends at 8 and only user_version says 9, so the version number alone
             // must be enough to refuse.
             migrateTo(c, 8);
             c.setUserVersion(9);
         },
         KXDBError::newerSchema(9, 8)},
        {"unknown history row",
         [](SQLiteConnection& c) {
             // The reverse of the case above: user_version stays 8 and only the history knows
             // version 9. It must be reported as a newer schema, not as a version that is behind
             // its history.
             migrateTo(c, 8);
             c.execute("INSERT INTO schema_migrations VALUES (9, '0009_future', 1, 'x')");
         },
         KXDBError::newerSchema(9, 8)},
        {"version without history", [](SQLiteConnection& c) { c.setUserVersion(3); },
         KXDBError::migrationVersionInconsistent(
             "PRAGMA user_version is 3 but schema_migrations is empty or missing")},
        {"history without version",
         [](SQLiteConnection& c) {
             // Version 0 looks like a new database. Trusting it would run migration 1 over tables
             // that already exist.
             migrateTo(c, 2);
             c.setUserVersion(0);
         },
         KXDBError::migrationVersionInconsistent("schema_migrations has rows but PRAGMA user_version is 0")},
        {"behind",
         [](SQLiteConnection& c) {
             // Going by user_version alone would apply migration 3 a second time.
             migrateTo(c, 3);
             c.setUserVersion(2);
         },
         KXDBError::migrationVersionInconsistent("PRAGMA user_version 2 is behind applied migration 3")},
        // A version ahead of the history would silently skip migrations 4 and 5.
        {"ahead",
         [](SQLiteConnection& c) {
             migrateTo(c, 3);
             c.setUserVersion(5);
         },
         KXDBError::migrationVersionInconsistent("PRAGMA user_version 5 is ahead of applied migration 3")},
        {"gap",
         [](SQLiteConnection& c) {
             // The highest row, 3, still agrees with user_version, so comparing the two ends is
             // not enough; each version below must be looked for.
             migrateTo(c, 3);
             c.execute("DELETE FROM schema_migrations WHERE version = 2");
         },
         KXDBError::migrationVersionInconsistent(
             "migration 2 is missing from schema_migrations below PRAGMA user_version 3")},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so the damage from one cannot reach the next.
        TempDir caseDir;
        SQLiteConnection connection((caseDir / "kx.sqlite3").string(), false, true, 5000);
        c.arrange(connection);
        const std::int32_t before = connection.userVersion();
        // In the case that only sets user_version there is no schema_migrations table at all, so
        // reading the history has to work without it.
        const auto rowsBefore = KXDBMigrator::storedMigrations(connection);
        try {
            KXDBMigrator::migrate(connection);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const KXDBError& e) {
            EXPECT_EQ(e, c.expected) << c.name << ": " << e.what();
        }
        // The snapshots taken before the call show that a refusal wrote nothing.
        EXPECT_EQ(connection.userVersion(), before) << c.name;
        EXPECT_EQ(KXDBMigrator::storedMigrations(connection), rowsBefore) << c.name;
    }
}

TEST_F(KXDBMigratorTest, FailedMigrationIsRolledBackAndRetriedOnTheNextRun) {
    // Migration 5 needs usage_fingerprint, so dropping the table makes exactly that step fail
    // while 1 to 4 stay valid.
    migrateTo(db, 4);
    db.executeScript("DROP TABLE usage_fingerprint");
    db.execute("INSERT INTO usage_agent_status (machine_id, agent_id, status) VALUES ('m', 'codex', 'ok')");

    KXDBError error = migrateError();
    ASSERT_EQ(error.code(), KXDBError::Code::migrationFailed);
    EXPECT_EQ(error.as<KXDBError::MigrationFailed>()->version, 5);
    EXPECT_NE(std::string(error.what()).find("no such table: usage_fingerprint"), std::string::npos)
        << error.what();
    // Version, history and columns must all still be those of version 4. More than 21 columns
    // would mean that part of the failed script outlived the rollback.
    EXPECT_EQ(db.userVersion(), 4);
    EXPECT_EQ(history().size(), 4u);
    EXPECT_EQ(columnsOf(db, "usage_agent_status").size(), 21u);

    // Putting the table back removes the cause. The next run can start again at 5 because the
    // failed attempt left nothing behind.
    db.executeScript(
        "CREATE TABLE usage_fingerprint (machine_id TEXT NOT NULL, agent_id TEXT NOT NULL, hash TEXT NOT "
        "NULL, updated_ms INTEGER NOT NULL, PRIMARY KEY (machine_id, agent_id)) WITHOUT ROWID");
    KXDBMigrator::migrate(db);
    EXPECT_EQ(db.userVersion(), 8);
}

TEST_F(KXDBMigratorTest, MissingFullTextModuleIsReportedAsSuch) {
    // With a null keep list SQLite drops all virtual table modules of this connection, which
    // imitates a library built without FTS5. The raw handle is used, so the connection's lock is
    // taken around the call.
    db.withLock([&] { sqlite3_drop_modules(db.handle(), nullptr); });
    KXDBError error = migrateError();
    // The missing module has an error of its own and must not come out as a general
    // migrationFailed.
    EXPECT_EQ(error, KXDBError::unsupportedFTS5("no such module: fts5"));
    EXPECT_EQ(db.userVersion(), 0);
    // Not even schema_migrations may remain, so a later run finds a truly empty database.
    EXPECT_EQ(schemaObjects(db, "table"), std::set<std::string>{});
}

TEST_F(KXDBMigratorTest, VisibilityMigrationBackfillsSightings) {
    // Stops before migration 2, which fills entity_seen from rows that are already there.
    migrateTo(db, 1);
    db.executeScript(R"(
        INSERT INTO machine (machine_id) VALUES ('m1'), ('m2');
        INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, last_activity_ms)
            VALUES ('c1', 'm1', 'codex', 100, 100, 150), ('c2', 'm1', 'claude', 200, 200, 250);
        INSERT INTO conversation (conversation_id, machine_id, agent_id, created_ms, updated_ms, last_activity_ms,
            lifecycle, deleted_ms) VALUES ('c3', 'm2', 'codex', 50, 50, 400, 'tombstone', 500);
        INSERT INTO machine_agent (machine_id, agent_id, installed, detected_ms)
            VALUES ('m1', 'codex', 1, 10), ('m1', 'gemini', 1, 20), ('m2', 'gemini', 1, 30), ('m1', 'kimi', 0, 40);
        INSERT INTO usage_agent_status (machine_id, agent_id, status, observed_ms)
            VALUES ('m1', 'hermes', 'ok', 70), ('m1', 'dsh', 'error', 80);
    )");
    migrateTo(db, 2);
    // Keyed by entity id, so the comparison does not depend on the order in which the query
    // returns rows.
    std::map<std::string, std::string> seen;
    for (const auto& row :
         db.query("SELECT entity_type || ':' || entity_id || ' ' || seen_via || ' ' || first_seen_ms "
                  "|| '-' || last_seen_ms || ' v' || v AS line, entity_id FROM entity_seen"))
        seen[row.text("entity_id")] = row.text("line");
    // The span runs from the smallest to the largest time: c1 gives codex 100-150 and c3 gives
    // 50-400, so the result is 50-400. Conversations take precedence over an installation, so the
    // detection at 10 does not widen it. gemini has only installations, at 20 and 30. kimi is
    // missing because installed is 0, and dsh because its status is error.
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        // The soft-deleted conversation still counts.
                        {"codex", "agent:codex conversation 50-400 v1"},
                        {"claude", "agent:claude conversation 200-250 v1"},
                        {"gemini", "agent:gemini installed 20-30 v1"},
                        {"hermes", "agent:hermes usage 70-70 v1"},
                        {"m1", "machine:m1 conversation 100-250 v1"},
                        {"m2", "machine:m2 conversation 50-400 v1"},
                    }));
}

TEST_F(KXDBMigratorTest, CleanupDropsTheFirstSchemaExtrasAndKeepsLiveRows) {
    // Version 3 still has the tables that later migrations drop, so they can be filled here.
    migrateTo(db, 3);
    // Rows in dropped tables that refer to each other and to live rows: foreign keys stay enforced.
    db.executeScript(R"(
        INSERT INTO machine (machine_id) VALUES ('m1');
        INSERT INTO project (project_id, root_norm, created_ms, updated_ms) VALUES ('p1', '/src', 1, 1);
        INSERT INTO conversation (conversation_id, machine_id, agent_id, title_user, created_ms, updated_ms,
            last_activity_ms, project_id) VALUES ('c1', 'm1', 'codex', 'Title', 1, 2, 3, 'p1');
        INSERT INTO turn (turn_id, conversation_id, started_ms, outcome) VALUES ('t1', 'c1', 1, 'completed');
        INSERT INTO message (message_id, conversation_id, role, kind, created_ms, body_enc, turn_id)
            VALUES ('msg1', 'c1', 'user', 'text', 5, x'0102', 't1');
        INSERT INTO step (step_id, turn_id, conversation_id, message_id, state) VALUES ('s1', 't1', 'c1', 'msg1', 'done');
        INSERT INTO subagent_run (subagent_id, conversation_id, parent_step_id, status) VALUES ('r1', 'c1', 's1', 'done');
        INSERT INTO project_machine (project_id, machine_id, path, created_ms, updated_ms) VALUES ('p1', 'm1', '/src', 1, 1);
        INSERT INTO schedule (schedule_id, machine_id, kind, rule_type, created_ms, updated_ms)
            VALUES ('sc1', 'm1', 'task', 'daily', 1, 1);
        INSERT INTO schedule_run (run_id, schedule_id, due_ms, status, conversation_id) VALUES ('run1', 'sc1', 1, 'ok', 'c1');
        INSERT INTO tag (tag_id, name, created_ms, updated_ms) VALUES ('tag1', 'x', 1, 1);
        INSERT INTO conversation_tag VALUES ('c1', 'tag1', 1);
        INSERT INTO session_queue (conversation_id, created_ms, updated_ms) VALUES ('c1', 1, 1);
        INSERT INTO session_queue_item (item_id, conversation_id, position, text, created_ms, updated_ms)
            VALUES ('q1', 'c1', 0, 'next', 1, 1);
    )");
    // Runs all the remaining steps at once. A table dropped or rebuilt in the wrong order would
    // break on the references between the rows above.
    migrateTo(db, 8);
    auto tables = schemaObjects(db, "table");
    for (const char* dropped : {"turn", "step", "project", "schedule", "tag", "approval", "usage_model_day"})
        EXPECT_FALSE(tables.contains(dropped)) << dropped;
    // Full-text shadow tables are not in this number, as schemaObjects filters them out by prefix.
    EXPECT_EQ(tables.size(), 39u);
    auto conversation = db.queryOne("SELECT * FROM conversation");
    ASSERT_TRUE(conversation);
    // The reference to the dropped project table is gone from the row, while its own values,
    // checked next, are kept.
    EXPECT_FALSE(conversation->contains("project_id"));
    EXPECT_EQ(conversation->text("title_user"), "Title");
    EXPECT_EQ(conversation->int64("last_activity_ms"), 3);
    auto message = db.queryOne("SELECT * FROM message");
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->contains("turn_id"));
    // The blob x'0102' must come back as the bytes 1 and 2.
    EXPECT_EQ(message->blob("body_enc"), (SQLiteValue::Blob{1, 2}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

TEST_F(KXDBMigratorTest, UsageMergeCarriesTheSideTables) {
    // Version 4 is the last one where credits and fingerprints are kept in tables of their own.
    migrateTo(db, 4);
    db.executeScript(R"(
        INSERT INTO usage_agent_status (machine_id, agent_id, status) VALUES ('m', 'codex', 'ok'), ('m', 'claude', 'ok');
        INSERT INTO usage_agent_extra (machine_id, agent_id, credits_has, credits_balance_micros, credits_currency,
            extra_used_micros, extra_limit_micros, extra_period, observed_ms)
            VALUES ('m', 'codex', 1, 2500000, 'USD', 0, 50000000, 'month', 9), ('x', 'orphan', 1, 1, 'USD', 1, 1, 'm', 9);
        INSERT INTO usage_fingerprint VALUES ('m', 'codex', 'abc123', 9);
    )");
    migrateTo(db, 5);
    auto codex = db.queryOne("SELECT * FROM usage_agent_status WHERE agent_id = 'codex'");
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->optionalInt64("credits_has"), 1);
    EXPECT_EQ(codex->optionalInt64("credits_balance_micros"), 2500000);
    EXPECT_EQ(codex->optionalText("credits_currency"), "USD");
    // A stored 0 must stay 0; turning it into NULL would make "nothing used" look like "not
    // known".
    EXPECT_EQ(codex->optionalInt64("extra_used_micros"), 0);
    EXPECT_EQ(codex->optionalText("extra_period"), "month");
    EXPECT_EQ(codex->optionalText("fingerprint_hash"), "abc123");
    // Neither side table has a value for this column, so it starts as NULL.
    EXPECT_EQ(codex->optionalText("activity_json"), std::nullopt);
    // claude has a status but no side rows. It must keep its row, with the merged columns NULL,
    // which a merge that joined only matching rows would lose.
    auto claude = db.queryOne("SELECT * FROM usage_agent_status WHERE agent_id = 'claude'");
    ASSERT_TRUE(claude);
    for (const char* column :
         {"credits_has", "credits_unlimited", "credits_balance_micros", "credits_currency",
          "credits_resets_ms", "extra_used_micros", "extra_limit_micros", "extra_period", "extra_resets_ms",
          "fingerprint_hash", "activity_json"})
        EXPECT_TRUE((*claude)[column].isNull()) << column;
    // The side row for 'orphan' has no status row to join, and the merge must not create one: the
    // count stays at 2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM usage_agent_status"), 2);
}

TEST_F(KXDBMigratorTest, RelayCursorRebuildKeepsOnlyRowsThatHoldACursor) {
    // Version 7 still has backfill_state, so rows can be written that hold only that state.
    migrateTo(db, 7);
    db.executeScript(R"(
        INSERT INTO relay_cursor (session_id, acked_seq, backfill_state, updated_ms) VALUES ('_backfill_job', 0, 'done', 1);
        INSERT INTO relay_cursor (session_id, acked_seq, backfill_state, updated_ms) VALUES ('empty', 0, 'pending', 1);
        INSERT INTO relay_cursor (session_id, acked_seq, seq_floor, updated_ms) VALUES ('floor', 0, -5, 2);
        INSERT INTO relay_cursor (session_id, acked_seq, history_before_cursor, updated_ms) VALUES ('paged', 0, '', 3);
        INSERT INTO relay_cursor (session_id, acked_seq, updated_ms) VALUES ('acked', 42, 4);
    )");
    migrateTo(db, 8);
    // The exact list, in order, shows that backfill_state is gone and the other columns remain.
    EXPECT_EQ(columnsOf(db, "relay_cursor"),
              (std::vector<std::string>{"session_id", "acked_seq", "history_before_cursor", "seq_floor",
                                        "updated_ms"}));
    std::vector<std::string> kept;
    for (const auto& row : db.query("SELECT session_id FROM relay_cursor ORDER BY session_id"))
        kept.push_back(row.text("session_id"));
    // Each kept row has one reason to stay: 'acked' has 42, 'floor' has a seq_floor and 'paged'
    // has a history_before_cursor. '_backfill_job' and 'empty' have an acked_seq of 0 and neither
    // of the others, so they go.
    EXPECT_EQ(kept, (std::vector<std::string>{"acked", "floor", "paged"}));
    // A kept row must also keep its position, not restart at 0.
    EXPECT_EQ(db.scalarInt64("SELECT acked_seq FROM relay_cursor WHERE session_id = 'acked'"), 42);
}
