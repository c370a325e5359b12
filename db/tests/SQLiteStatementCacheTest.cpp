#include "db/Core/SQLiteStatementCache.hpp"

#include "db/Core/SQLiteConnection.hpp"
#include "db/Core/SQLiteStatement.hpp"
#include "db/Schema/KXDBMigrator.hpp"
#include "db/tests/DatabaseFixtures.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace zentrova::db;
using zentrova::db::testing::migrateTo;
using zentrova::testing::TempDir;

namespace {

class SQLiteStatementCacheTest : public ::testing::Test {
protected:
    TempDir dir;
    SQLiteConnection db{(dir / "cache.sqlite3").string(), false, true, 5000};

    void SetUp() override { db.executeScript("CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER)"); }

    /// How often SQLite has prepared the cached statement of `sql` again since it was prepared.
    int reprepares(const std::string& sql) {
        return db.withLock([&] {
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s;
                 s = sqlite3_next_stmt(db.handle(), s))
                if (sql == sqlite3_sql(s))
                    return sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
            ADD_FAILURE() << "no statement " << sql;
            return -1;
        });
    }

    /// The statements SQLite still holds for this connection (cached or running).
    int liveStatements() {
        return db.withLock([&] {
            int n = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s;
                 s = sqlite3_next_stmt(db.handle(), s))
                ++n;
            return n;
        });
    }
};

/// depth(n) is 0 for n = 0 and otherwise 1 + depth(n - 1), the inner value read through the same
/// connection with the same statement text while the outer statement is still running.
void depth(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* connection = static_cast<SQLiteConnection*>(sqlite3_user_data(context));
    std::int64_t n = sqlite3_value_int64(argv[0]);
    if (n <= 0) {
        sqlite3_result_int64(context, 0);
        return;
    }
    try {
        auto inner = connection->scalarInt64("SELECT depth(?) + 0 * ?", {n - 1, n});
        sqlite3_result_int64(context, 1 + inner.value_or(-1000));
    } catch (const KXDBError& error) {
        sqlite3_result_error(context, error.description().c_str(), -1);
    }
}

} // namespace

TEST_F(SQLiteStatementCacheTest, RepeatedTextIsPreparedOnceAndStartsCleanEachUse) {
    const std::string insert = "INSERT INTO t (a, b) VALUES (?, ?)";
    db.execute(insert, {1, 10});
    // A use that binds fewer values sees NULL, not the previous use's value.
    db.execute(insert, {2});
    // A failed step leaves the statement reusable.
    EXPECT_THROW(db.execute(insert, {1, 11}), KXDBError);
    db.execute(insert, {3, 30});

    auto rows = db.query("SELECT a, b FROM t ORDER BY a");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1]["b"], SQLiteValue());
    EXPECT_EQ(rows[2]["b"], SQLiteValue(30));

    auto stats = db.statementCacheStats();
    EXPECT_EQ(stats.hits, 3u);
    // The insert, the select, and the statements the open ran.
    EXPECT_EQ(stats.misses, stats.cached);
    EXPECT_EQ(static_cast<int>(stats.cached), liveStatements());
}

TEST_F(SQLiteStatementCacheTest, PagesWithAnUnchangedLimitKeepTheirPreparedStatement) {
    for (int a = 1; a <= 10; ++a)
        db.execute("INSERT INTO t (a, b) VALUES (?, ?)", {a, a * 10});
    // SQLite builds a bound LIMIT into the plan: binding it anew, to any number, prepares the
    // statement again. Keyset pages with one limit bind only the cursor anew.
    const std::string page = "SELECT a FROM t WHERE a > ? ORDER BY a LIMIT ?";
    std::vector<std::int64_t> seen;
    std::int64_t cursor = 0;
    for (int i = 0; i < 4; ++i) {
        auto rows = db.query(page, {cursor, 3});
        for (const auto& r : rows)
            seen.push_back(r.int64("a"));
        if (rows.empty())
            break;
        cursor = seen.back();
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Once after the first binding of the limit, never for a page after it.
    EXPECT_EQ(reprepares(page), 1);
    // Another limit still takes effect.
    EXPECT_EQ(db.query(page, {0, 2}).size(), 2u);
    EXPECT_EQ(db.query(page, {0, 5}).size(), 5u);
}

TEST_F(SQLiteStatementCacheTest, AnIntegerIsBoundAgainAfterItsParameterChanged) {
    const std::string kinds = "SELECT typeof(?1), ?1, typeof(?2), ?2";
    auto read = [&](std::vector<SQLiteValue> values) {
        auto row = db.queryOne(kinds, values);
        return std::vector<SQLiteValue>(row->orderedValues().begin(), row->orderedValues().end());
    };
    using V = std::vector<SQLiteValue>;
    const std::string large(SQLiteStatement::largeBinding + 1, 'x');
    // Each use after another: the same integer after a text, after a use that bound fewer values,
    // and after a large text (whose use releases every binding) reads back as that integer.
    const std::vector<std::pair<std::vector<SQLiteValue>, V>> uses = {
        {{5, 7}, V{"integer", 5, "integer", 7}}, {{"5", 7}, V{"text", "5", "integer", 7}},
        {{5, 7}, V{"integer", 5, "integer", 7}}, {{5}, V{"integer", 5, "null", SQLiteValue()}},
        {{5, 7}, V{"integer", 5, "integer", 7}}, {{5, large}, V{"integer", 5, "text", large}},
        {{5, 7}, V{"integer", 5, "integer", 7}}, {{5.0, 7}, V{"real", 5.0, "integer", 7}},
        {{5, 7}, V{"integer", 5, "integer", 7}},
    };
    for (std::size_t i = 0; i < uses.size(); ++i)
        EXPECT_EQ(read(uses[i].first), uses[i].second) << "use " << i;
}

TEST_F(SQLiteStatementCacheTest, NestedUseOfTheSameTextGetsItsOwnStatement) {
    db.withLock([&] {
        ASSERT_EQ(sqlite3_create_function(db.handle(), "depth", 1, SQLITE_UTF8, &db, depth, nullptr, nullptr),
                  SQLITE_OK);
    });
    EXPECT_EQ(db.scalarInt64("SELECT depth(?) + 0 * ?", {4, 5}), 4);
    // Only the outermost statement is kept; the nested ones were finalised after their use.
    EXPECT_EQ(static_cast<int>(db.statementCacheStats().cached), liveStatements());
    EXPECT_EQ(db.scalarInt64("SELECT depth(?) + 0 * ?", {2, 3}), 2);
}

TEST_F(SQLiteStatementCacheTest, SelectAllFollowsAColumnAddedBetweenUses) {
    db.execute("INSERT INTO t (a, b) VALUES (1, 2)");
    EXPECT_EQ(db.query("SELECT * FROM t")[0].columnNames(), (std::vector<std::string>{"a", "b"}));
    db.executeScript("ALTER TABLE t ADD COLUMN c TEXT DEFAULT 'x'");
    auto row = db.query("SELECT * FROM t")[0];
    EXPECT_EQ(row.columnNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(row.text("c"), "x");
}

TEST_F(SQLiteStatementCacheTest, ClosingFinalisesEveryStatement) {
    db.execute("INSERT INTO t (a, b) VALUES (?, ?)", {1, 2});
    db.query("SELECT * FROM t");
    ASSERT_GT(liveStatements(), 0);
    db.close();
    EXPECT_EQ(db.statementCacheStats().cached, 0u);
    EXPECT_THROW(db.query("SELECT * FROM t"), KXDBError);
}

TEST_F(SQLiteStatementCacheTest, MigrationsLeaveNoStatementOfTheOldSchema) {
    SQLiteConnection account((dir / "kx.sqlite3").string(), false, true, 5000);
    migrateTo(account, 7);
    account.execute("INSERT INTO relay_cursor (session_id, acked_seq, updated_ms) VALUES ('s', 3, 1)");
    ASSERT_EQ(account.query("SELECT * FROM relay_cursor")[0].columnNames().size(), 7u);

    KXDBMigrator::migrate(account, [] { return std::int64_t{5}; });
    EXPECT_EQ(account.statementCacheStats().cached, 0u);
    // Migration 8 rebuilt the table without its two backfill columns.
    EXPECT_EQ(account.query("SELECT * FROM relay_cursor")[0].columnNames().size(), 5u);
}

TEST(SQLiteStatementCacheUnitTest, EvictsTheLeastRecentlyUsedIdleStatement) {
    TempDir dir;
    SQLiteConnection db((dir / "lru.sqlite3").string(), false, true, 5000);
    db.withLock([&] {
        SQLiteStatementCache cache(2);
        sqlite3* handle = db.handle();
        auto count = [&] {
            int n = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s))
                ++n;
            return n;
        };
        const int before = count();
        {
            auto held = cache.acquire(handle, "SELECT 1");
            cache.acquire(handle, "SELECT 2");
            cache.acquire(handle, "SELECT 3");
            // "SELECT 1" is in use, so "SELECT 2" made room.
            EXPECT_EQ(cache.stats().evictions, 1u);
            EXPECT_EQ(sqlite3_step(held->statement()), SQLITE_ROW);
        }
        cache.acquire(handle, "SELECT 1");
        EXPECT_EQ(cache.stats().hits, 1u);
        cache.acquire(handle, "SELECT 2");
        EXPECT_EQ(cache.stats().misses, 4u);
        EXPECT_EQ(cache.stats().cached, 2u);

        // Cleared while in use: finalised when it comes back, not kept.
        {
            auto held = cache.acquire(handle, "SELECT 1");
            cache.clear();
            EXPECT_EQ(cache.stats().cached, 1u);
        }
        EXPECT_EQ(cache.stats().cached, 0u);
        EXPECT_EQ(count(), before);
    });
}
