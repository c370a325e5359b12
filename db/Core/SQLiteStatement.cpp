#include "db/Core/SQLiteStatement.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sqlite3.h>

namespace zentrova::db {

namespace {

/// The UTF-8 sequence that starts at the non-ASCII byte `bytes[i]`: its length and whether it is
/// valid; an invalid one's length is that of the maximal invalid subsequence there (at least 1).
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence sequenceAt(const unsigned char* bytes, std::size_t size, std::size_t i) {
    const unsigned char c = bytes[i];
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t j = 1;
    for (; j <= need; ++j) {
        if (i + j >= size)
            break;
        unsigned char next = bytes[i + j];
        unsigned char min = j == 1 ? lo : 0x80;
        unsigned char max = j == 1 ? hi : 0xBF;
        if (next < min || next > max)
            break;
    }
    return j == need + 1 ? Sequence{need + 1, true} : Sequence{j, false};
}

/// How many leading bytes of `bytes` are valid UTF-8; ASCII is checked eight bytes at a time.
std::size_t validPrefix(const unsigned char* bytes, std::size_t size) {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & highBits) == 0) {
                i += 8;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const Sequence sequence = sequenceAt(bytes, size, i);
        if (!sequence.valid)
            return i;
        i += sequence.length;
    }
    return size;
}

/// Decodes UTF-8, replacing each maximal invalid subsequence by U+FFFD. Stored texts are nearly
/// always valid, so they are checked first and then copied whole.
std::string decodeUTF8(const unsigned char* bytes, std::size_t size) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::size_t i = validPrefix(bytes, size);
    if (i == size)
        return std::string(reinterpret_cast<const char*>(bytes), size);
    std::string out;
    out.reserve(size);
    out.append(reinterpret_cast<const char*>(bytes), i);
    while (i < size) {
        // `bytes[i]` starts an invalid sequence; the valid run after it is copied whole.
        out += replacement;
        i += sequenceAt(bytes, size, i).length;
        const std::size_t valid = i + validPrefix(bytes + i, size - i);
        out.append(reinterpret_cast<const char*>(bytes + i), valid - i);
        i = valid;
    }
    return out;
}

} // namespace

SQLiteStatement::SQLiteStatement(sqlite3* database, std::string sql)
    : database_(database)
    , sql_(std::move(sql)) {
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v2(database_, sql_.c_str(), -1, &prepared, nullptr);
    if (rc != SQLITE_OK || prepared == nullptr) {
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

void SQLiteStatement::clearBindings() noexcept {
    sqlite3_clear_bindings(statement_);
    boundLarge_ = false;
    boundCount_ = 0;
    std::fill(boundIntegers_.begin(), boundIntegers_.end(), std::nullopt);
}

void SQLiteStatement::prepareBinding(std::size_t count) {
    columns_.reset();
    if (!reset_) {
        const int rc = sqlite3_reset(statement_);
        if (rc != SQLITE_OK)
            throw failure(rc);
    }
    reset_ = false;
    // Parameters this use leaves unbound must not keep the last use's values.
    const int given = static_cast<int>(std::min<std::size_t>(count, INT32_MAX));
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
        boundLarge_ = boundLarge_ || value.textPayload()->size() > largeBinding;
        rc = sqlite3_bind_text(statement_, index, value.textPayload()->c_str(), -1, SQLITE_TRANSIENT);
        break;
    case SQLiteValue::Kind::blob: {
        const auto& bytes = *value.blobPayload();
        boundLarge_ = boundLarge_ || bytes.size() > largeBinding;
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
            const unsigned char* text = sqlite3_value_text(column);
            int size = sqlite3_value_bytes(column);
            if (size < 1 || text == nullptr)
                values.emplace_back(std::string());
            else
                values.emplace_back(decodeUTF8(text, static_cast<std::size_t>(size)));
            break;
        }
        }
    }
}

} // namespace zentrova::db
