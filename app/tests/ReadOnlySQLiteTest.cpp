/*
 * Runs the read-only reader against real database files in a temporary folder. A writable
 * connection first creates the file and its tables, since the reader reports a missing file as
 * cannotOpen. The reader then queries the same path, and its results are compared by storage class
 * as well as by content. Expected failures run inside a lambda, so that only the error's code is
 * compared.
 */
#include "app/Usage/ReadOnlySQLite.hpp"

#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace zentrova;
using namespace zentrova::app;

namespace {

// A writable connection of our own SQLite build, standing in for the agent that owns the database.
class Writer {
public:
    explicit Writer(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
    ~Writer() { sqlite3_close(db_); }
    // The assertion returns from this helper only, so after a failed statement the test is marked
    // failed but its body goes on.
    void run(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
    }

private:
    sqlite3* db_ = nullptr;
};

// Exceptions of other types pass through and fail the test.
SQLiteReadError::Code readCodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const SQLiteReadError& error) {
        return error.code();
    }
    // Without this failure, a body that throws nothing would pass wherever queryFailed is
    // expected.
    ADD_FAILURE() << "no error";
    return SQLiteReadError::Code::queryFailed;
}

} // namespace

TEST(ReadOnlySQLiteTest, ReadsValuesAndColumns) {
    zentrova::testing::TempDir dir;
    auto path = (dir.path() / "agent.db").string();
    Writer writer(path);
    // Column a has no declared type and so no affinity: 5, 5.0 and '5' keep their own storage
    // classes instead of being converted.
    writer.run("CREATE TABLE message (id TEXT, session_id TEXT, data TEXT, time_created INTEGER);"
               "CREATE TABLE v (a); INSERT INTO v VALUES (5), (5.0), ('5'), (x'00'), (NULL);");
    ReadOnlySQLite db(path, 1500);
    EXPECT_EQ(db.columns("message"), (std::set<std::string>{"id", "session_id", "data", "time_created"}));
    EXPECT_TRUE(db.columns("missing").empty());
    for (const char* bad : {"message x", "message;", "message)", ""})
        EXPECT_TRUE(db.columns(bad).empty()) << bad;

    auto rows = db.rows("SELECT a FROM v");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], SQLValue::integer(5));
    EXPECT_EQ(rows[1][0], SQLValue::real(5.0));
    EXPECT_EQ(rows[2][0], SQLValue::text("5"));
    // The stored blob is x'00', yet it equals a value built without bytes: a blob is told by its
    // kind only.
    EXPECT_EQ(rows[3][0], SQLValue::blob());
    EXPECT_EQ(rows[4][0], SQLValue::null());
    EXPECT_NE(rows[0][0], rows[1][0]);
    EXPECT_NE(rows[1][0], rows[2][0]);

    // The fourth parameter is a blob value and arrives as NULL, so "?4 IS NULL" yields the integer
    // 1.
    auto bound = db.rows("SELECT ?1, ?2, ?3, ?4 IS NULL",
                         {SQLValue::integer(7), SQLValue::real(1.5), SQLValue::text("t"), SQLValue::blob()});
    EXPECT_EQ(bound[0], (std::vector<SQLValue>{SQLValue::integer(7), SQLValue::real(1.5), SQLValue::text("t"),
                                               SQLValue::integer(1)}));
    EXPECT_TRUE(db.rows("SELECT * FROM message").empty());
}

TEST(ReadOnlySQLiteTest, FailuresByKind) {
    zentrova::testing::TempDir dir;
    auto path = (dir.path() / "agent.db").string();
    Writer(path).run("CREATE TABLE t (a)");
    ReadOnlySQLite db(path, 100);
    // The first two hold no statement at all, which SQLite itself compiles without an error.
    for (const char* sql : {"", "  -- nothing", "SELECT * FROM missing", "INSERT INTO t VALUES (1)",
                            "UPDATE t SET a = 2", "CREATE TABLE u (b)"})
        EXPECT_EQ(readCodeOf([&] { db.rows(sql); }), SQLiteReadError::Code::queryFailed) << sql;

    EXPECT_EQ(readCodeOf([&] { ReadOnlySQLite((dir.path() / "missing.db").string(), 100); }),
              SQLiteReadError::Code::cannotOpen);
    // SQLite may notice a bad header only at the first read, so the lambda covers both opening and
    // querying.
    auto notADatabase = dir.write("plain.db", std::string(4096, 'x')).string();
    EXPECT_EQ(readCodeOf([&] { ReadOnlySQLite(notADatabase, 100).rows("SELECT 1 FROM sqlite_master"); }),
              SQLiteReadError::Code::cannotOpen);

    struct Case {
        int code;
        SQLiteReadError::Code kind;
    };
    // SQLITE_BUSY_SNAPSHOT is an extended code, 517 = 5 + 2 * 256, whose low byte is SQLITE_BUSY
    // (5).
    for (auto c : std::vector<Case>{{SQLITE_BUSY, SQLiteReadError::Code::locked},
                                    {SQLITE_LOCKED, SQLiteReadError::Code::locked},
                                    {SQLITE_BUSY_SNAPSHOT, SQLiteReadError::Code::locked},
                                    {SQLITE_CANTOPEN, SQLiteReadError::Code::cannotOpen},
                                    {SQLITE_NOTADB, SQLiteReadError::Code::cannotOpen},
                                    {SQLITE_ERROR, SQLiteReadError::Code::queryFailed},
                                    {SQLITE_READONLY, SQLiteReadError::Code::queryFailed}})
        EXPECT_EQ(ReadOnlySQLite::mapStatementCode(c.code), c.kind) << c.code;
}

TEST(ReadOnlySQLiteTest, AnExclusiveLockOfTheOwnerReadsAsLockedAndPasses) {
    zentrova::testing::TempDir dir;
    auto path = (dir.path() / "agent.db").string();
    Writer owner(path);
    owner.run("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    ReadOnlySQLite db(path, 200);
    // In the default rollback journal mode an exclusive transaction shuts out readers too; in WAL
    // mode the read would succeed.
    owner.run("BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);");
    EXPECT_EQ(readCodeOf([&] { db.rows("SELECT a FROM t"); }), SQLiteReadError::Code::locked);
    owner.run("COMMIT");
    EXPECT_EQ(db.rows("SELECT a FROM t").size(), 2u) << "the connection stays usable";
}
