#pragma once
// One prepared SQLite statement, used by one operation at a time (the connection's statement cache
// keeps it between uses): values are bound by position and the current row of a stepped statement is
// read into an SQLiteRow. Destroying it finalises the statement.

#include "db/Core/SQLiteRow.hpp"
#include "db/Core/SQLiteValue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zentrova::db {

class SQLiteStatement {
public:
    /// Prepares the first statement of `sql` on `database` (text after it is ignored). Throws
    /// KXDBError::sqlite with the prepare result, SQLite's message and the SQL; code 0 when the text
    /// holds no statement at all.
    SQLiteStatement(sqlite3* database, std::string sql);
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    /// Resets the statement so that no read stays open. Small bound values stay until the next `bind`
    /// replaces them (their buffers are reused, which spares an allocation per value and use); a
    /// bound text or blob above `largeBinding` bytes is released at once, with every other parameter.
    void clear() noexcept;

    /// Resets the statement and binds `values` to parameters 1, 2, ...; every parameter after them is
    /// NULL. Text is bound up to its first NUL; an empty blob is a zero-length blob, not NULL. Throws
    /// KXDBError::sqlite at the first failing call (the statement must then not be stepped). An
    /// integer that a parameter already holds from the last use is not bound again (see
    /// `boundIntegers_`).
    void bind(const std::vector<SQLiteValue>& values);
    /// The same for values held elsewhere, in parameter order; a null entry binds NULL.
    void bind(std::span<const SQLiteValue* const> values);

    /// Bound texts and blobs up to this size are kept between uses.
    static constexpr std::size_t largeBinding = 4096;

    /// The current row of a statement that sqlite3_step has just moved to a row. The column names
    /// are read at the first row after `bind` and shared by the rows that follow.
    SQLiteRow row();
    /// The same, refilling `into` in place so that a loop over many rows allocates nothing per row.
    void readRow(SQLiteRow& into);

    sqlite3* database() const { return database_; }
    sqlite3_stmt* statement() const { return statement_; }
    const std::string& sql() const { return sql_; }

    /// A KXDBError::sqlite for `code` with the connection's current message and this statement's SQL.
    KXDBError failure(int code) const;

private:
    /// Resets a used statement and clears the parameters this use of `count` values leaves unbound.
    void prepareBinding(std::size_t count);
    /// sqlite3_clear_bindings: every parameter NULL, nothing held.
    void clearBindings() noexcept;
    void bindOne(int index, const SQLiteValue& value);

    sqlite3* database_;
    sqlite3_stmt* statement_ = nullptr;
    std::string sql_;
    bool reset_ = true; ///< reset, as prepared or after `clear`
    int parameterCount_ = 0;
    int boundCount_ = 0; ///< leading parameters that may hold a value (the rest are NULL)
    bool boundLarge_ = false;
    /// The integer each parameter holds from an earlier use, where it holds one. SQLite builds a
    /// bound LIMIT into the plan and prepares the statement again after that parameter is bound
    /// anew, even to the same number; so a cached page statement read with an unchanged limit and a
    /// new cursor would be prepared again for every page.
    std::vector<std::optional<std::int64_t>> boundIntegers_;
    /// Taken anew for every run: a schema change makes SQLite prepare the text again, and the
    /// columns of "SELECT *" may change with it.
    std::shared_ptr<const SQLiteRow::Columns> columns_;
};

} // namespace zentrova::db
