#pragma once
// A read-only, query-only connection to an agent's own SQLite database, which the agent may be writing
// at the same moment: every statement waits a bounded time for the agent's lock and hands back plain
// values. One task at a time; the connection closes with the object.

#include "app/Usage/SQLValue.hpp"
#include "app/Usage/SQLiteReadError.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace zentrova::app {

class ReadOnlySQLite {
public:
    /// Opens `path` read-only (never created). Throws SQLiteReadError: locked for a busy or locked
    /// refusal, cannotOpen for any other.
    ReadOnlySQLite(const std::string& path, std::int32_t busyTimeoutMilliseconds);
    ReadOnlySQLite(const ReadOnlySQLite&) = delete;
    ReadOnlySQLite& operator=(const ReadOnlySQLite&) = delete;
    ~ReadOnlySQLite();

    /// Runs one statement to its end with `bindings` bound to parameters 1, 2, …; throws
    /// SQLiteReadError (rows read before a failure are dropped).
    std::vector<std::vector<SQLValue>> rows(const std::string& sql,
                                            const std::vector<SQLValue>& bindings = {}) const;
    /// The table's column names; empty for a table that does not exist and, without running anything,
    /// for a name that is not made of letters, digits and "_".
    std::set<std::string> columns(const std::string& table) const;

    /// The error kind of a SQLite result code met while preparing or stepping (its primary code).
    static SQLiteReadError::Code mapStatementCode(int code);

private:
    sqlite3* handle_ = nullptr;
};

} // namespace zentrova::app
