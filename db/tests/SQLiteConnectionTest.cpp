/*
 * Checks the connection layer over SQLite: opening, binding, reading, transactions and closing.
 * The fixture opens a new writable file for each test, and raw SQLite calls are used where a file
 * must be made or examined without that layer. Errors from SQLite arrive as a KXDBError with a
 * code, a message and the SQL text, which errorOf catches for comparison. Transactions nest by
 * depth, with the outermost at 1.
 */
#include "db/Core/SQLiteConnection.hpp"

#include "db/tests/AccountDatabase.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <thread>

using namespace zentrova::db;
using zentrova::db::testing::errorOf;
using zentrova::testing::TempDir;

namespace {

// Asks through a raw read-only handle, so the answer reflects the file and not a mode that
// SQLiteConnection sets when it opens.
std::string journalModeOf(const std::string& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &statement, nullptr);
    sqlite3_step(statement);
    // The text belongs to the statement and is gone after finalize, so it is copied into a string
    // first.
    std::string mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return mode;
}

class SQLiteConnectionTest : public ::testing::Test {
protected:
    TempDir dir;
    // Needs dir before it and is needed by db after it. Members are initialised in the order they
    // are declared.
    std::string path = (dir / "db.sqlite3").string();
    SQLiteConnection db{path, false, true, 5000};
};

// Unrelated to KXDBError, so the tests can see that an exception of the body arrives unchanged.
struct BodyFailure {};

} // namespace

TEST_F(SQLiteConnectionTest, BuildsTheBundledSQLiteWithFullTextAndJSON) {
    // SQLite writes version 3.50.0 as 3050000: the major number times a million plus the minor
    // times a thousand.
    EXPECT_GE(sqlite3_libversion_number(), 3050000) << sqlite3_libversion();
    // The macro comes from the header at compile time and the function from the linked library, so
    // equal values show that the two belong together.
    EXPECT_EQ(db.scalarText("SELECT sqlite_version()"), std::string(SQLITE_VERSION));
    EXPECT_EQ(db.scalarInt64("SELECT sqlite_compileoption_used('ENABLE_FTS5')"), 1);
    EXPECT_EQ(db.scalarInt64("SELECT json_valid('{\"a\":1}')"), 1);
    // The tokenizer removes diacritics, so creme finds Crème, and the star makes it a prefix
    // search. A table with content='' normally refuses DELETE. contentless_delete=1 permits it,
    // here even for a rowid that is not there.
    db.executeScript("CREATE VIRTUAL TABLE f USING fts5(text, content='', contentless_delete=1, "
                     "tokenize='unicode61 remove_diacritics 2');"
                     "INSERT INTO f (rowid, text) VALUES (7, 'Crème brûlée recipe');"
                     "DELETE FROM f WHERE rowid = 99;");
    EXPECT_EQ(db.scalarInt64("SELECT rowid FROM f WHERE f MATCH '\"creme\"*' ORDER BY bm25(f)"), 7);
}

TEST_F(SQLiteConnectionTest, OpensWithForeignKeysAndWriteAheadLog) {
    EXPECT_EQ(db.scalarInt64("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(db.scalarText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.userVersion(), 0);
    db.setUserVersion(8);
    EXPECT_EQ(db.userVersion(), 8);
    EXPECT_EQ(db.path(), path);
    EXPECT_FALSE(db.isReadOnly());

    const std::string missing = (dir / "missing.sqlite3").string();
    // With creation off, both modes fail on a missing file. No statement was running, so the sql
    // field holds "open" and the path.
    for (bool readOnly : {true, false}) {
        auto error = errorOf([&] { SQLiteConnection(missing, readOnly, false, 5000); });
        ASSERT_EQ(error.code(), KXDBError::Code::sqlite);
        EXPECT_EQ(error.as<KXDBError::Sqlite>()->code, SQLITE_CANTOPEN);
        EXPECT_EQ(error.as<KXDBError::Sqlite>()->sql, "open " + missing);
    }
}

TEST_F(SQLiteConnectionTest, ReadOnlyConnectionLeavesTheJournalModeAlone) {
    const std::string plain = (dir / "plain.sqlite3").string();
    sqlite3* raw = nullptr;
    sqlite3_open(plain.c_str(), &raw);
    sqlite3_exec(raw, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    {
        // Foreign keys are a setting of each connection and can be turned on without writing. The
        // journal mode is stored in the file, so a reader has to leave it.
        SQLiteConnection reader(plain, true, true, 5000);
        EXPECT_TRUE(reader.isReadOnly());
        EXPECT_EQ(reader.scalarInt64("PRAGMA foreign_keys"), 1);
        EXPECT_EQ(errorOf([&] { reader.execute("INSERT INTO t VALUES (1)"); }).as<KXDBError::Sqlite>()->code,
                  SQLITE_READONLY);
    }
    EXPECT_EQ(journalModeOf(plain), "delete");
}

TEST_F(SQLiteConnectionTest, StatementsBindByPosition) {
    db.executeScript("CREATE TABLE t (a, b)");
    // Text without a statement is an error too, reported with code 0, since SQLite itself did not
    // fail.
    for (const char* empty : {"", "   ", "-- only a comment"})
        EXPECT_EQ(errorOf([&] { db.execute(empty); }).as<KXDBError::Sqlite>()->code, 0) << empty;

    // Two question marks cannot take three values. The call is refused and no row is written,
    // which the later count of two rows confirms.
    auto surplus = errorOf([&] { db.execute("INSERT INTO t VALUES (?, ?)", {1, 2, 3}); });
    EXPECT_EQ(surplus.as<KXDBError::Sqlite>()->code, SQLITE_RANGE);
    EXPECT_EQ(surplus.as<KXDBError::Sqlite>()->sql, "INSERT INTO t VALUES (?, ?)");

    // Fewer values leave the rest NULL; an empty blob stays a zero-length blob; text ends at a NUL.
    db.execute("INSERT INTO t VALUES (?, ?)", {SQLiteValue::Blob{}});
    // The explicit length keeps the zero byte and "cd" in the bound string, yet reading it back
    // stops at "ab".
    db.execute("INSERT INTO t VALUES (?, ?)", {std::string("ab\0cd", 5), 1.5});
    auto rows = db.query("SELECT typeof(a) AS ta, length(a) AS la, a, b FROM t ORDER BY rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text("ta"), "blob");
    EXPECT_EQ(rows[0].int64("la"), 0);
    EXPECT_TRUE(rows[0]["b"].isNull());
    EXPECT_EQ(rows[1].text("a"), "ab");
    EXPECT_EQ(rows[1].real("b"), 1.5);

    // A statement that returns rows may run through execute; only the first statement of a text runs.
    EXPECT_NO_THROW(db.execute("SELECT * FROM t"));
    // Had the second DELETE run, the blob row would be gone as well. One row remains, and changes
    // still reports the one deleted, because the SELECT in between does not alter that number.
    db.execute("DELETE FROM t WHERE a = 'ab'; DELETE FROM t");
    EXPECT_EQ(db.scalarInt64("SELECT COUNT(*) FROM t"), 1);
    EXPECT_EQ(db.changes(), 1);
    db.execute("INSERT INTO t VALUES (1, 2)");
    EXPECT_EQ(db.lastInsertRowID(), db.scalarInt64("SELECT MAX(rowid) FROM t"));
}

TEST_F(SQLiteConnectionTest, ScalarReadsConvertTheFirstColumn) {
    // Text that reads as a whole number is converted. Other text, NULL and a missing row all give
    // nullopt, so the caller cannot tell these three apart.
    EXPECT_EQ(db.scalarInt64("SELECT '12'"), 12);
    EXPECT_EQ(db.scalarInt64("SELECT 'x'"), std::nullopt);
    EXPECT_EQ(db.scalarInt64("SELECT NULL"), std::nullopt);
    EXPECT_EQ(db.scalarInt64("SELECT 1 WHERE 0"), std::nullopt);
    EXPECT_EQ(db.scalarText("SELECT 7"), "7");
    EXPECT_EQ(db.scalarText("SELECT x'00'"), std::nullopt);
    EXPECT_EQ(db.queryOne("SELECT 1 WHERE 0"), std::nullopt);
    // The message names the failing part, while sql holds the whole script.
    auto failure = errorOf([&] { db.executeScript("CREATE TABLE ok (x); SELECT * FROM nowhere"); });
    EXPECT_EQ(failure.as<KXDBError::Sqlite>()->message, "no such table: nowhere");
    EXPECT_EQ(failure.as<KXDBError::Sqlite>()->sql, "CREATE TABLE ok (x); SELECT * FROM nowhere");
}

TEST_F(SQLiteConnectionTest, NestedTransactionsRollBackOnlyTheirOwnWork) {
    db.executeScript("CREATE TABLE t (x)");
    // The inner failure is caught within the outer body, so the outer transaction goes on: 1
    // stays, 2 is rolled back, 3 is added, and the rows kept are 1 and 3.
    int result = db.transaction([&] {
        EXPECT_EQ(db.transactionDepth(), 1);
        db.execute("INSERT INTO t VALUES (1)");
        EXPECT_THROW(db.transaction([&] {
            EXPECT_EQ(db.transactionDepth(), 2);
            db.execute("INSERT INTO t VALUES (2)");
            throw BodyFailure{};
        }),
                     BodyFailure);
        EXPECT_EQ(db.transactionDepth(), 1);
        db.transaction([&] { db.execute("INSERT INTO t VALUES (3)"); });
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(db.transactionDepth(), 0);
    std::vector<std::int64_t> kept;
    for (const auto& row : db.query("SELECT x FROM t ORDER BY x"))
        kept.push_back(row.int64("x"));
    EXPECT_EQ(kept, (std::vector<std::int64_t>{1, 3}));

    // A failing outermost body leaves nothing behind, and its own error reaches the caller.
    EXPECT_THROW(db.transaction([&] {
        db.execute("INSERT INTO t VALUES (4)");
        throw BodyFailure{};
    }),
                 BodyFailure);
    EXPECT_EQ(db.transactionDepth(), 0);
    // Still the rows 1 and 3. The 4 went with its transaction.
    EXPECT_EQ(db.scalarInt64("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SQLiteConnectionTest, TransactionsOfSeveralThreadsDoNotInterleave) {
    db.executeScript("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0)");
    // Each thread reads n and writes n + 1 a hundred times, and the yield between the two invites
    // a switch. Were the transactions to mix, both threads could read the same n, one step would
    // be lost and the total would stay below 200. They share one connection, so SQLite's file
    // locks cannot keep them apart and the connection has to do it.
    auto work = [&] {
        for (int i = 0; i < 100; ++i)
            db.transaction([&] {
                auto n = db.scalarInt64("SELECT n FROM counter").value();
                std::this_thread::yield();
                db.execute("UPDATE counter SET n = ?", {n + 1});
            });
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(db.scalarInt64("SELECT n FROM counter"), 200);
}

TEST_F(SQLiteConnectionTest, ClosedConnectionRefusesEveryStatement) {
    db.close();
    EXPECT_TRUE(db.isClosed());
    EXPECT_EQ(errorOf([&] { db.execute("SELECT 1"); }), KXDBError::closed());
    EXPECT_EQ(errorOf([&] { db.executeScript("SELECT 1"); }), KXDBError::closed());
    EXPECT_EQ(errorOf([&] { db.query("SELECT 1"); }), KXDBError::closed());
    EXPECT_EQ(errorOf([&] { db.transaction([] {}); }), KXDBError::closed());
    // These two answer 0 after closing instead of throwing, and a second close is allowed.
    EXPECT_EQ(db.changes(), 0);
    EXPECT_EQ(db.lastInsertRowID(), 0);
    EXPECT_NO_THROW(db.close());
}
