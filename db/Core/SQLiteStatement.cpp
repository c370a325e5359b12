/*
 * Carries a prepared statement from binding to reading, while the stepping is left to the caller
 * through statement(). One use goes bind, sqlite3_step by the caller, row or readRow for a result
 * row, then clear. The flag reset_ and the records of what the parameters hold outlive a use and
 * decide which resets and binds the next one can skip. A failing prepare or bind is thrown as a
 * KXDBError with SQLite's message and the SQL.
 */
#include "db/Core/SQLiteStatement.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sqlite3.h>

namespace zentrova::db {

SQLiteStatement::SQLiteStatement(sqlite3* database, std::string sql)
    : database_(database)
    , sql_(std::move(sql)) {
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v2(database_, sql_.c_str(), -1, &prepared, nullptr);
    if (rc != SQLITE_OK || prepared == nullptr) {
        // The message is copied before sqlite3_finalize, which may replace it. The handle is
        // finalised by hand because a throwing constructor runs no destructor; on a null handle
        // the call does nothing.
        std::string message = sqlite3_errmsg(database_);
        sqlite3_finalize(prepared);
        throw KXDBError::sqlite(rc, message, sql_);
    }
    statement_ = prepared;
    parameterCount_ = sqlite3_bind_parameter_count(statement_);
    boundIntegers_.resize(static_cast<std::size_t>(parameterCount_));
}

SQLiteStatement::~SQLiteStatement() {
    sqlite3_finalize(statement_);
}

// The message belongs to the connection and its next call may replace it, so this must run
// directly after the call that failed.
KXDBError SQLiteStatement::failure(int code) const {
    return KXDBError::sqlite(code, sqlite3_errmsg(database_), sql_);
}

void SQLiteStatement::clear() noexcept {
    // The result of reset repeats the last step's error, which its caller has already seen.
    if (!reset_)
        sqlite3_reset(statement_);
    reset_ = true;
    if (boundLarge_)
        clearBindings();
}

// The held integers are forgotten together with the bindings: a slot left filled would make
// bindOne skip a parameter that is now NULL.
void SQLiteStatement::clearBindings() noexcept {
    sqlite3_clear_bindings(statement_);
    boundLarge_ = false;
    boundCount_ = 0;
    std::fill(boundIntegers_.begin(), boundIntegers_.end(), std::nullopt);
}

void SQLiteStatement::prepareBinding(std::size_t count) {
    columns_.reset();
    if (!reset_) {
        // Reached when one bind follows another without clear between them. The reset repeats an
        // error of the last step, which is thrown before anything is bound and leaves reset_
        // false.
        const int rc = sqlite3_reset(statement_);
        if (rc != SQLITE_OK)
            throw failure(rc);
    }
    // Set already here because the step happens outside this class, which has no later chance to
    // note it.
    reset_ = false;
    // Parameters this use leaves unbound must not keep the last use's values.
    const int given = static_cast<int>(std::min<std::size_t>(count, INT32_MAX));
    // Three values last time and two now: 3 > 2 clears them all, so parameter 3 is NULL. Two and
    // then three clears nothing, as parameter 3 is bound anew.
    if (boundCount_ > given)
        clearBindings();
    boundCount_ = std::min(given, parameterCount_);
}

void SQLiteStatement::bind(const std::vector<SQLiteValue>& values) {
    prepareBinding(values.size());
    int index = 1;
    for (const SQLiteValue& value : values)
        bindOne(index++, value);
}

void SQLiteStatement::bind(std::span<const SQLiteValue* const> values) {
    prepareBinding(values.size());
    static const SQLiteValue null;
    int index = 1;
    for (const SQLiteValue* value : values)
        bindOne(index++, value ? *value : null);
}

void SQLiteStatement::bindOne(int index, const SQLiteValue& value) {
    // A parameter beyond the statement's has no slot here; its bind fails below as SQLite says.
    std::optional<std::int64_t>* held =
        index <= parameterCount_ ? &boundIntegers_[static_cast<std::size_t>(index - 1)] : nullptr;
    if (held && value.kind() == SQLiteValue::Kind::integer && *held == *value.integerPayload())
        return;
    // Emptied before the bind, so that neither a failed bind nor a value of another kind leaves an
    // old integer for the next use to match.
    if (held)
        held->reset();
    int rc = SQLITE_OK;
    switch (value.kind()) {
    case SQLiteValue::Kind::integer:
        rc = sqlite3_bind_int64(statement_, index, *value.integerPayload());
        if (rc == SQLITE_OK && held)
            *held = *value.integerPayload();
        break;
    case SQLiteValue::Kind::real:
        rc = sqlite3_bind_double(statement_, index, *value.realPayload());
        break;
    case SQLiteValue::Kind::text:
        // Noted before the bind, so clear releases the copy even when a later parameter fails. A
        // text of 4096 bytes leaves the flag alone, one of 4097 sets it, and it stays set until
        // clearBindings.
        boundLarge_ = boundLarge_ || value.textPayload()->size() > largeBinding;
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's value may go once bind
        // returns.
        rc = sqlite3_bind_text(statement_, index, value.textPayload()->c_str(), -1, SQLITE_TRANSIENT);
        break;
    case SQLiteValue::Kind::blob: {
        const auto& bytes = *value.blobPayload();
        boundLarge_ = boundLarge_ || bytes.size() > largeBinding;
        // The data pointer of an empty blob may be null, and sqlite3_bind_blob would turn a null
        // pointer into NULL.
        if (bytes.empty()) {
            rc = sqlite3_bind_zeroblob(statement_, index, 0);
        } else if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            // The byte count SQLite takes is 32-bit: refuse rather than truncate.
            throw KXDBError::sqlite(SQLITE_TOOBIG,
                                    "blob of " + std::to_string(bytes.size()) + " bytes is too big", sql_);
        } else {
            rc = sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT);
        }
        break;
    }
    case SQLiteValue::Kind::null:
        rc = sqlite3_bind_null(statement_, index);
        break;
    }
    if (rc != SQLITE_OK)
        throw failure(rc);
}

SQLiteRow SQLiteStatement::row() {
    SQLiteRow out;
    readRow(out);
    return out;
}

void SQLiteStatement::readRow(SQLiteRow& into) {
    int n = sqlite3_column_count(statement_);
    // prepareBinding drops columns_, so the first row of a run lands here; a changed column count
    // rebuilds the names too.
    if (!columns_ || columns_->names.size() != static_cast<std::size_t>(n)) {
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(statement_, i);
            names.emplace_back(name ? std::string(name) : "column_" + std::to_string(i));
        }
        columns_ = std::make_shared<const SQLiteRow::Columns>(std::move(names), static_cast<std::size_t>(n));
    }
    into.columns_ = columns_;
    std::vector<SQLiteValue>& values = into.orderedValues_;
    values.clear();
    values.reserve(static_cast<std::size_t>(n));
    // Each sqlite3_column_* call takes the handle's (recursive) mutex; held here for the whole row,
    // each of those takes it again without an atomic operation. None where the handle has no mutex.
    struct HandleMutex {
        sqlite3_mutex* mutex;
        explicit HandleMutex(sqlite3* database)
            : mutex(sqlite3_db_mutex(database)) {
            sqlite3_mutex_enter(mutex);
        }
        // Leaving in the destructor releases the mutex even when building a value below throws.
        ~HandleMutex() { sqlite3_mutex_leave(mutex); }
        HandleMutex(const HandleMutex&) = delete;
        HandleMutex& operator=(const HandleMutex&) = delete;
    } held(database_);
    for (int i = 0; i < n; ++i) {
        // One call per column through the column's value. The value is used only here, under the
        // connection's own lock.
        sqlite3_value* column = sqlite3_column_value(statement_, i);
        switch (sqlite3_value_type(column)) {
        case SQLITE_INTEGER:
            values.emplace_back(static_cast<std::int64_t>(sqlite3_value_int64(column)));
            break;
        case SQLITE_FLOAT:
            values.emplace_back(sqlite3_value_double(column));
            break;
        case SQLITE_BLOB: {
            // The pointer is fetched before the size, the order SQLite expects. A zero-length blob
            // comes back as a null pointer and is kept as an empty blob, distinct from NULL.
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(column));
            int size = sqlite3_value_bytes(column);
            if (size < 1 || bytes == nullptr)
                values.emplace_back(SQLiteValue::Blob{});
            else
                values.emplace_back(SQLiteValue::Blob(bytes, bytes + size));
            break;
        }
        case SQLITE_NULL:
            values.emplace_back();
            break;
        default: {
            // Fetching the text may convert it to UTF-8, so the byte count is asked for afterwards
            // and describes the converted form. That count, not a NUL, sets the length.
            const unsigned char* text = sqlite3_value_text(column);
            int size = sqlite3_value_bytes(column);
            if (size < 1 || text == nullptr)
                values.emplace_back(std::string());
            else
                values.emplace_back(platform::text::lossyUTF8(
                    std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))));
            break;
        }
        }
    }
}

} // namespace zentrova::db
