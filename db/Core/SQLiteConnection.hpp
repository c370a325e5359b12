#pragma once
// The one connection to one SQLite database file. Every statement, script, query and transaction
// runs under one recursive lock from prepare to finalise, so threads that share the connection run
// one at a time and no other thread's statement can land inside a transaction in progress, while a
// transaction's body may call back into the connection freely. Statements are prepared once per SQL
// text and kept in a small cache between uses (see SQLiteStatementCache), until the schema changes
// or the connection closes.

#include "db/Core/KXDBError.hpp"
#include "db/Core/SQLiteRow.hpp"
#include "db/Core/SQLiteStatementCache.hpp"
#include "db/Core/SQLiteValue.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;

namespace zentrova::db {

class SQLiteConnection {
public:
    /// Opens `path` read-only, or read-write (creating the file when `createIfMissing`), in SQLite's
    /// serialized mode, sets the busy time-out and switches foreign keys on; a read-write connection
    /// also switches to the WAL journal. Throws KXDBError::sqlite (sql "open <path>") when the file
    /// cannot be opened, and migrationVersionInconsistent when foreign keys or WAL do not read back
    /// as on; nothing stays open after a failure.
    SQLiteConnection(std::string path, bool readOnly, bool createIfMissing, std::int32_t busyTimeoutMs);
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;
    ~SQLiteConnection();

    /// Runs one statement to completion; rows it returns are dropped. Throws closed or sqlite.
    void execute(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    /// `execute` with values held elsewhere, in parameter order (a null entry binds NULL), so that a
    /// caller with its values at hand binds them without copying them into a list first.
    void executeBinding(const std::string& sql, std::span<const SQLiteValue* const> values);
    /// `execute`, then the number of rows that this statement changed, read under the same hold of
    /// the lock so that no other statement can come between.
    std::int64_t executeCountingChanges(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    /// Runs every statement of `script` in order up to the first failure. Throws closed or sqlite
    /// (with the whole script as its SQL).
    void executeScript(const std::string& script);
    /// Every result row, in order; no partial list on failure. Throws closed or sqlite.
    std::vector<SQLiteRow> query(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    /// Calls `each` with every result row in order, the row object reused between calls and refilled
    /// before each: copy what is kept, or move it out (SQLiteRow::takeText). Throws closed, sqlite,
    /// or what `each` throws; the rows before a failure have been seen.
    void forEachRow(const std::string& sql, const std::vector<SQLiteValue>& values,
                    const std::function<void(SQLiteRow&)>& each);
    std::optional<SQLiteRow> queryOne(const std::string& sql, const std::vector<SQLiteValue>& values = {});
    /// The first column of the first row through SQLiteValue::int64Value; nothing for no row, NULL
    /// or an unconvertible value.
    std::optional<std::int64_t> scalarInt64(const std::string& sql,
                                            const std::vector<SQLiteValue>& values = {});
    /// The first column of the first row as text (integers and reals as their text); nothing for
    /// no row, NULL or a blob.
    std::optional<std::string> scalarText(const std::string& sql,
                                          const std::vector<SQLiteValue>& values = {});

    /// Runs `body` inside a transaction: BEGIN IMMEDIATE at depth 0, the savepoint "kxdb_sp_<depth>"
    /// when nested. The body's result is returned after COMMIT (or RELEASE); when it throws, its work
    /// is rolled back and its own error is rethrown. A failed commit is rolled back and thrown.
    template <typename F>
    std::invoke_result_t<F&> transaction(F&& body);

    /// Runs `body` while holding the connection's lock, so that several calls are not interleaved
    /// with another thread's.
    template <typename F>
    std::invoke_result_t<F&> withLock(F&& body) {
        std::lock_guard guard(lock_);
        return body();
    }

    /// Finalises every cached statement. Whoever changes the schema calls it, so that no statement
    /// prepared against the old schema is kept.
    void clearStatementCache();
    SQLiteStatementCache::Stats statementCacheStats();

    /// "PRAGMA user_version"; 0 when absent.
    std::int32_t userVersion();
    void setUserVersion(std::int32_t version);

    /// Rows changed by the most recent statement; 0 when closed.
    std::int64_t changes();
    /// The rowid of the most recent insert; 0 when closed.
    std::int64_t lastInsertRowID();
    bool isClosed();
    /// Finalises the cached statements and closes the handle; closing twice does nothing.
    void close();
    /// Number of transactions and savepoints opened by `transaction` and not yet ended.
    int transactionDepth();

    const std::string& path() const { return path_; }
    bool isReadOnly() const { return readOnly_; }

    /// The raw SQLite handle (null once closed), for tools that must call SQLite directly; such
    /// calls go inside `withLock`.
    sqlite3* handle() { return handle_; }

private:
    sqlite3* requireOpen();
    void closeLocked();
    /// Runs a transaction-control script; errors are thrown.
    void control(const std::string& script);
    /// Runs a clean-up script; errors are ignored.
    void controlQuietly(const std::string& script) noexcept;
    void begin(int depth);
    void commit(int depth);
    void rollback(int depth) noexcept;

    std::recursive_mutex lock_;
    sqlite3* handle_ = nullptr;
    SQLiteStatementCache statements_;
    int transactionDepth_ = 0;
    std::string path_;
    bool readOnly_;
};

template <typename F>
std::invoke_result_t<F&> SQLiteConnection::transaction(F&& body) {
    using Result = std::invoke_result_t<F&>;
    std::lock_guard guard(lock_);
    const int depth = transactionDepth_;
    begin(depth);
    transactionDepth_ = depth + 1;
    if constexpr (std::is_void_v<Result>) {
        try {
            body();
        } catch (...) {
            transactionDepth_ = depth;
            rollback(depth);
            throw;
        }
        transactionDepth_ = depth;
        commit(depth);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(body());
        } catch (...) {
            transactionDepth_ = depth;
            rollback(depth);
            throw;
        }
        transactionDepth_ = depth;
        commit(depth);
        return std::move(*result);
    }
}

} // namespace zentrova::db
