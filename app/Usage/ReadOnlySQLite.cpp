#include "app/Usage/ReadOnlySQLite.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

#include <sqlite3.h>

namespace zentrova::app {

ReadOnlySQLite::ReadOnlySQLite(const std::string& path, std::int32_t busyTimeoutMilliseconds) {
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        if (handle != nullptr)
            sqlite3_close(handle);
        throw SQLiteReadError(rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? SQLiteReadError::Code::locked
                                                                       : SQLiteReadError::Code::cannotOpen);
    }
    if (handle == nullptr)
        throw SQLiteReadError(SQLiteReadError::Code::cannotOpen);
    handle_ = handle;
    sqlite3_busy_timeout(handle_, busyTimeoutMilliseconds);
    try {
        rows("PRAGMA query_only = ON");
    } catch (const SQLiteReadError&) {
        // The connection is read-only already; the pragma only adds a second refusal of writes.
    }
}

ReadOnlySQLite::~ReadOnlySQLite() {
    if (handle_ != nullptr)
        sqlite3_close(handle_);
}

SQLiteReadError::Code ReadOnlySQLite::mapStatementCode(int code) {
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return SQLiteReadError::Code::locked;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return SQLiteReadError::Code::cannotOpen;
    default:
        return SQLiteReadError::Code::queryFailed;
    }
}

std::vector<std::vector<SQLValue>> ReadOnlySQLite::rows(const std::string& sql,
                                                        const std::vector<SQLValue>& bindings) const {
    if (handle_ == nullptr)
        throw SQLiteReadError(SQLiteReadError::Code::cannotOpen);
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw SQLiteReadError(mapStatementCode(rc));
    if (statement == nullptr)
        throw SQLiteReadError(SQLiteReadError::Code::queryFailed);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        int index = static_cast<int>(i + 1);
        const auto& value = bindings[i];
        if (auto v = value.asInteger())
            sqlite3_bind_int64(statement, index, *v);
        else if (auto r = value.asReal())
            sqlite3_bind_double(statement, index, *r);
        else if (auto t = value.asText())
            sqlite3_bind_text(statement, index, t->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, index);
    }
    int count = sqlite3_column_count(statement);
    std::vector<std::vector<SQLValue>> out;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<SQLValue> row;
        row.reserve(static_cast<std::size_t>(count));
        for (int column = 0; column < count; ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                row.push_back(SQLValue::integer(sqlite3_column_int64(statement, column)));
                break;
            case SQLITE_FLOAT:
                row.push_back(SQLValue::real(sqlite3_column_double(statement, column)));
                break;
            case SQLITE_TEXT: {
                auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                if (text == nullptr)
                    row.push_back(SQLValue::null());
                else
                    row.push_back(SQLValue::text(platform::text::lossyUTF8(text)));
                break;
            }
            case SQLITE_BLOB:
                row.push_back(SQLValue::blob());
                break;
            default:
                row.push_back(SQLValue::null());
                break;
            }
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw SQLiteReadError(mapStatementCode(rc));
    return out;
}

std::set<std::string> ReadOnlySQLite::columns(const std::string& table) const {
    if (table.empty())
        return {};
    for (char32_t c : platform::text::codePoints(table))
        if (c != U'_' && !platform::text::isLetter(c) && !platform::text::isNumber(c))
            return {};
    std::set<std::string> names;
    for (const auto& row : rows("PRAGMA table_info(" + table + ")"))
        if (row.size() >= 2)
            if (auto name = row[1].asText())
                names.insert(*name);
    return names;
}

} // namespace zentrova::app
