/*
 * Opens one SQLite handle and runs all SQL on it under a recursive lock. A single statement goes
 * from requireOpen to the statement cache, is bound, and is then stepped until SQLite reports the
 * end or an error. The one-row and scalar reads are built on query, while scripts go straight to
 * sqlite3_exec and bypass the cache. Transaction control uses such scripts: the header's
 * transaction template calls begin with the current depth, then commit or rollback with that same
 * depth, so the savepoint names match.
 */
#include "db/Core/SQLiteConnection.hpp"

#include "db/Core/SQLiteStatement.hpp"

#include <algorithm>
#include <cctype>
#include <sqlite3.h>

namespace zentrova::db {

SQLiteConnection::SQLiteConnection(std::string path, bool readOnly, bool createIfMissing,
                                   std::int32_t busyTimeoutMs)
    : path_(std::move(path))
    , readOnly_(readOnly) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    if (readOnly)
        flags |= SQLITE_OPEN_READONLY;
    else if (createIfMissing)
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    else
        flags |= SQLITE_OPEN_READWRITE;

    sqlite3* opened = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &opened, flags, nullptr);
    if (rc != SQLITE_OK || opened == nullptr) {
        // SQLite usually hands back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close; closing a null handle does nothing.
        std::string message = opened ? sqlite3_errmsg(opened) : "unable to open database";
        sqlite3_close(opened);
        throw KXDBError::sqlite(rc, message, "open " + path_);
    }
    handle_ = opened;
    sqlite3_busy_timeout(handle_, busyTimeoutMs);

    try {
        executeScript("PRAGMA foreign_keys = ON");
        if (scalarInt64("PRAGMA foreign_keys") != 1)
            throw KXDBError::migrationVersionInconsistent("PRAGMA foreign_keys could not be enabled");
        if (!readOnly) {
            std::optional<std::string> mode = scalarText("PRAGMA journal_mode = WAL");
            std::string lowered = mode.value_or("");
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!mode || lowered != "wal")
                throw KXDBError::migrationVersionInconsistent("WAL journal mode could not be enabled (got " +
                                                              mode.value_or("nil") + ")");
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be closed here.
        close();
        throw;
    }
}

SQLiteConnection::~SQLiteConnection() {
    close();
}

// Callers hold lock_, so the handle cannot be closed by another thread between this check and its
// use.
sqlite3* SQLiteConnection::requireOpen() {
    if (handle_ == nullptr)
        throw KXDBError::closed();
    return handle_;
}

void SQLiteConnection::execute(const std::string& sql, const std::vector<SQLiteValue>& values) {
    std::lock_guard guard(lock_);
    // Declared after the guard, so the statement is given back to the cache before the lock is
    // released, also when an exception is thrown.
    auto statement = statements_.acquire(requireOpen(), sql);
    statement->bind(values);
    int rc;
    while ((rc = sqlite3_step(statement->statement())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw statement->failure(rc);
}

// The pointed-to values must stay alive until the call returns.
void SQLiteConnection::executeBinding(const std::string& sql, std::span<const SQLiteValue* const> values) {
    std::lock_guard guard(lock_);
    auto statement = statements_.acquire(requireOpen(), sql);
    statement->bind(values);
    int rc;
    while ((rc = sqlite3_step(statement->statement())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw statement->failure(rc);
}

std::int64_t SQLiteConnection::executeCountingChanges(const std::string& sql,
                                                      const std::vector<SQLiteValue>& values) {
    std::lock_guard guard(lock_);
    execute(sql, values);
    return sqlite3_changes64(handle_);
}

// Statements before the failing one keep their effect unless a surrounding transaction is rolled
// back.
void SQLiteConnection::executeScript(const std::string& script) {
    std::lock_guard guard(lock_);
    sqlite3* db = requireOpen();
    char* error = nullptr;
    int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The error text is allocated by SQLite and must go back through sqlite3_free, so it is
        // copied first.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw KXDBError::sqlite(rc, message, script);
    }
    sqlite3_free(error);
}

std::vector<SQLiteRow> SQLiteConnection::query(const std::string& sql,
                                               const std::vector<SQLiteValue>& values) {
    std::lock_guard guard(lock_);
    auto statement = statements_.acquire(requireOpen(), sql);
    statement->bind(values);
    std::vector<SQLiteRow> rows;
    int rc;
    while ((rc = sqlite3_step(statement->statement())) == SQLITE_ROW)
        rows.push_back(statement->row());
    if (rc != SQLITE_DONE)
        throw statement->failure(rc);
    return rows;
}

// The lock is held while `each` runs, so a slow callback blocks other threads. The callback may
// use this connection on its own thread, as the lock is recursive.
void SQLiteConnection::forEachRow(const std::string& sql, const std::vector<SQLiteValue>& values,
                                  const std::function<void(SQLiteRow&)>& each) {
    std::lock_guard guard(lock_);
    auto statement = statements_.acquire(requireOpen(), sql);
    statement->bind(values);
    SQLiteRow row;
    int rc;
    while ((rc = sqlite3_step(statement->statement())) == SQLITE_ROW) {
        statement->readRow(row);
        each(row);
    }
    if (rc != SQLITE_DONE)
        throw statement->failure(rc);
}

// Reads the whole result before keeping its first row, so a statement that can match many rows
// should carry its own LIMIT.
std::optional<SQLiteRow> SQLiteConnection::queryOne(const std::string& sql,
                                                    const std::vector<SQLiteValue>& values) {
    auto rows = query(sql, values);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::optional<std::int64_t> SQLiteConnection::scalarInt64(const std::string& sql,
                                                          const std::vector<SQLiteValue>& values) {
    auto row = queryOne(sql, values);
    if (!row || row->orderedValues().empty())
        return std::nullopt;
    const SQLiteValue& value = (*row)[0];
    if (value.isNull())
        return std::nullopt;
    return value.int64Value();
}

std::optional<std::string> SQLiteConnection::scalarText(const std::string& sql,
                                                        const std::vector<SQLiteValue>& values) {
    auto row = queryOne(sql, values);
    if (!row || row->orderedValues().empty())
        return std::nullopt;
    return (*row)[0].stringValue();
}

// SQLite stores this number as a signed 32-bit integer, so the cast loses nothing.
std::int32_t SQLiteConnection::userVersion() {
    return static_cast<std::int32_t>(scalarInt64("PRAGMA user_version").value_or(0));
}

void SQLiteConnection::setUserVersion(std::int32_t version) {
    executeScript("PRAGMA user_version = " + std::to_string(version));
}

// The null test and the SQLite call share one hold of the lock, so a close on another thread
// cannot fall between them.
std::int64_t SQLiteConnection::changes() {
    std::lock_guard guard(lock_);
    return handle_ ? sqlite3_changes64(handle_) : 0;
}

std::int64_t SQLiteConnection::lastInsertRowID() {
    std::lock_guard guard(lock_);
    return handle_ ? sqlite3_last_insert_rowid(handle_) : 0;
}

bool SQLiteConnection::isClosed() {
    std::lock_guard guard(lock_);
    return handle_ == nullptr;
}

int SQLiteConnection::transactionDepth() {
    std::lock_guard guard(lock_);
    return transactionDepth_;
}

void SQLiteConnection::close() {
    std::lock_guard guard(lock_);
    closeLocked();
}

void SQLiteConnection::clearStatementCache() {
    std::lock_guard guard(lock_);
    statements_.clear();
}

SQLiteStatementCache::Stats SQLiteConnection::statementCacheStats() {
    std::lock_guard guard(lock_);
    return statements_.stats();
}

// The caller holds lock_. Clearing the handle makes a second close do nothing and later statements
// throw closed.
void SQLiteConnection::closeLocked() {
    // A statement still in use further up the stack is finalised when it comes back; close_v2
    // keeps the handle alive for it until then.
    statements_.clear();
    if (handle_ != nullptr) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
}

void SQLiteConnection::control(const std::string& script) {
    executeScript(script);
}

// Called while another exception is being handled: swallowing this error lets the caller rethrow
// the first one, and an exception leaving a noexcept function would end the program.
void SQLiteConnection::controlQuietly(const std::string& script) noexcept {
    try {
        executeScript(script);
    } catch (...) {
        // Rollbacks run on paths that already undo or report a failure; one that fails too adds nothing.
    }
}

// IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and not
// at the first write inside the body. At depth 2 the statement is SAVEPOINT kxdb_sp_2.
void SQLiteConnection::begin(int depth) {
    if (depth == 0)
        control("BEGIN IMMEDIATE");
    else
        control("SAVEPOINT kxdb_sp_" + std::to_string(depth));
}

void SQLiteConnection::commit(int depth) {
    if (depth == 0) {
        try {
            control("COMMIT");
        } catch (...) {
            // A failed COMMIT, for example on a busy database, can leave the transaction open, and
            // the next BEGIN would then fail.
            controlQuietly("ROLLBACK");
            throw;
        }
        return;
    }
    const std::string name = "kxdb_sp_" + std::to_string(depth);
    try {
        control("RELEASE SAVEPOINT " + name);
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack; the RELEASE
        // after it removes the savepoint, so the order matters.
        controlQuietly("ROLLBACK TO SAVEPOINT " + name);
        controlQuietly("RELEASE SAVEPOINT " + name);
        throw;
    }
}

// The transaction template calls this when the body throws, after it has restored the depth.
void SQLiteConnection::rollback(int depth) noexcept {
    if (depth == 0) {
        controlQuietly("ROLLBACK");
        return;
    }
    const std::string name = "kxdb_sp_" + std::to_string(depth);
    controlQuietly("ROLLBACK TO SAVEPOINT " + name);
    controlQuietly("RELEASE SAVEPOINT " + name);
}

} // namespace zentrova::db
