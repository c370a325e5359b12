#include "db/Core/TableRepository.hpp"

#include "db/Core/SQLIdentifier.hpp"
#include "db/KXDB.hpp"

#include <algorithm>
#include <unordered_map>

namespace zentrova::db {

namespace {

using ValueMap = std::unordered_map<std::string, SQLiteValue>;

/// The record's values by column: the first pair of a name counts.
ValueMap valuesByColumn(const KXDBStoredValues& stored) {
    ValueMap map;
    for (const auto& [column, value] : stored)
        map.emplace(column, value);
    return map;
}

SQLiteValue valueOf(const ValueMap& map, const std::string& column) {
    auto it = map.find(column);
    return it == map.end() ? SQLiteValue() : it->second;
}

bool isKey(const KXDBTableSchema& schema, const std::string& column) {
    return std::find(schema.primaryKey.begin(), schema.primaryKey.end(), column) != schema.primaryKey.end();
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

std::string insertText(const KXDBTableSchema& schema) {
    std::vector<std::string> columns, placeholders;
    for (const auto& c : schema.columns) {
        columns.push_back(SQLIdentifier::quoted(c.name));
        placeholders.emplace_back("?");
    }
    return "INSERT INTO " + SQLIdentifier::quoted(schema.name) + " (" + joined(columns, ", ") + ") VALUES (" +
           joined(placeholders, ", ") + ")";
}

std::vector<SQLiteValue> allValues(const KXDBTableSchema& schema, const ValueMap& map) {
    std::vector<SQLiteValue> values;
    values.reserve(schema.columns.size());
    for (const auto& c : schema.columns)
        values.push_back(valueOf(map, c.name));
    return values;
}

void appendWhere(std::string& sql, std::vector<SQLiteValue>& values,
                 const std::optional<SQLPredicate>& where) {
    if (where && !where->sql.empty()) {
        sql += " WHERE " + where->sql;
        values = where->values;
    }
}

} // namespace

SQLPredicate TableStatements::primaryKeyPredicate(const std::vector<SQLiteValue>& key) const {
    if (key.size() != schema_->primaryKey.size())
        throw KXDBError::unsupportedOperation(schema_->name + " has a key of " +
                                              std::to_string(schema_->primaryKey.size()) + " columns, got " +
                                              std::to_string(key.size()) + " values");
    std::vector<std::string> terms;
    for (const auto& column : schema_->primaryKey)
        terms.push_back(SQLIdentifier::quoted(column) + " = ?");
    return {joined(terms, " AND "), key};
}

void TableStatements::insert(const KXDBStoredValues& stored) const {
    database_->execute(insertText(*schema_), allValues(*schema_, valuesByColumn(stored)));
}

void TableStatements::upsert(const KXDBStoredValues& stored) const {
    std::vector<std::string> keys, updates;
    for (const auto& column : schema_->primaryKey)
        keys.push_back(SQLIdentifier::quoted(column));
    for (const auto& c : schema_->columns)
        if (!isKey(*schema_, c.name))
            updates.push_back(SQLIdentifier::quoted(c.name) + " = excluded." + SQLIdentifier::quoted(c.name));
    std::string sql = insertText(*schema_) + " ON CONFLICT (" + joined(keys, ", ") + ") ";
    sql += updates.empty() ? "DO NOTHING" : "DO UPDATE SET " + joined(updates, ", ");
    database_->execute(sql, allValues(*schema_, valuesByColumn(stored)));
}

bool TableStatements::update(const KXDBStoredValues& stored) const {
    ValueMap map = valuesByColumn(stored);
    std::vector<std::string> sets;
    std::vector<SQLiteValue> values;
    for (const auto& c : schema_->columns) {
        if (isKey(*schema_, c.name))
            continue;
        sets.push_back(SQLIdentifier::quoted(c.name) + " = ?");
        values.push_back(valueOf(map, c.name));
    }
    if (sets.empty())
        return false;
    std::vector<SQLiteValue> key;
    for (const auto& column : schema_->primaryKey)
        key.push_back(valueOf(map, column));
    SQLPredicate where = primaryKeyPredicate(key);
    values.insert(values.end(), where.values.begin(), where.values.end());
    std::string sql = "UPDATE " + SQLIdentifier::quoted(schema_->name) + " SET " + joined(sets, ", ") +
                      " WHERE " + where.sql;
    return database_->executeCountingChanges(sql, values) > 0;
}

bool TableStatements::update(const KXDBStoredValues& stored, std::int64_t expectedRev) const {
    if (!schema_->hasColumn("rev") || !schema_->hasColumn("updated_ms") ||
        !schema_->hasColumn("origin_device_id"))
        throw KXDBError::unsupportedOperation(
            schema_->name + " has no row-revision columns (rev/updated_ms/origin_device_id)");
    ValueMap map = valuesByColumn(stored);
    std::vector<std::string> sets;
    std::vector<SQLiteValue> values;
    for (const auto& c : schema_->columns) {
        if (isKey(*schema_, c.name) || c.name == "rev")
            continue;
        sets.push_back(SQLIdentifier::quoted(c.name) + " = ?");
        values.push_back(valueOf(map, c.name));
    }
    if (sets.empty())
        return false;
    std::vector<SQLiteValue> key;
    for (const auto& column : schema_->primaryKey)
        key.push_back(valueOf(map, column));
    SQLPredicate where = primaryKeyPredicate(key);
    values.insert(values.end(), where.values.begin(), where.values.end());
    values.emplace_back(expectedRev);
    const std::string rev = SQLIdentifier::quoted("rev");
    std::string sql = "UPDATE " + SQLIdentifier::quoted(schema_->name) + " SET " + joined(sets, ", ") + ", " +
                      rev + " = " + rev + " + 1 WHERE " + where.sql + " AND " + rev + " = ?";
    return database_->executeCountingChanges(sql, values) > 0;
}

std::vector<SQLiteRow> TableStatements::list(const std::optional<SQLPredicate>& where,
                                             const std::vector<SQLOrder>& orderBy,
                                             std::optional<std::int64_t> limit,
                                             std::optional<std::int64_t> offset) const {
    std::string sql = "SELECT * FROM " + SQLIdentifier::quoted(schema_->name);
    std::vector<SQLiteValue> values;
    appendWhere(sql, values, where);
    if (!orderBy.empty()) {
        std::vector<std::string> terms;
        for (const auto& order : orderBy)
            terms.push_back(order.rendered());
        sql += " ORDER BY " + joined(terms, ", ");
    }
    auto clamp = [](std::int64_t n) { return std::to_string(std::max<std::int64_t>(n, 0)); };
    if (limit && offset)
        sql += " LIMIT " + clamp(*limit) + " OFFSET " + clamp(*offset);
    else if (limit)
        sql += " LIMIT " + clamp(*limit);
    else if (offset)
        sql += " LIMIT -1 OFFSET " + clamp(*offset);
    return database_->query(sql, values);
}

std::vector<SQLiteRow> TableStatements::listActive(const std::vector<SQLOrder>& orderBy,
                                                   std::optional<std::int64_t> limit,
                                                   std::optional<std::int64_t> offset) const {
    std::optional<SQLPredicate> where;
    if (schema_->hasColumn("deleted_ms"))
        where = SQLPredicate::isNull("deleted_ms");
    return list(where, orderBy, limit, offset);
}

std::optional<SQLiteRow> TableStatements::get(const std::vector<SQLiteValue>& key) const {
    auto rows = list(primaryKeyPredicate(key), {}, 1, std::nullopt);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::int64_t TableStatements::count(const std::optional<SQLPredicate>& where) const {
    std::string sql = "SELECT COUNT(*) AS c FROM " + SQLIdentifier::quoted(schema_->name);
    std::vector<SQLiteValue> values;
    appendWhere(sql, values, where);
    return database_->scalarInt64(sql, values).value_or(0);
}

bool TableStatements::remove(const std::vector<SQLiteValue>& key) const {
    SQLPredicate where = primaryKeyPredicate(key);
    return database_->executeCountingChanges(
               "DELETE FROM " + SQLIdentifier::quoted(schema_->name) + " WHERE " + where.sql, where.values) >
           0;
}

bool TableStatements::softDelete(std::int64_t at, const std::vector<SQLiteValue>& key) const {
    if (!schema_->hasColumn("deleted_ms"))
        return false;
    SQLPredicate where = primaryKeyPredicate(key);
    std::vector<std::string> sets = {SQLIdentifier::quoted("deleted_ms") + " = ?"};
    std::vector<SQLiteValue> values = {SQLiteValue(at)};
    if (schema_->hasColumn("updated_ms")) {
        sets.push_back(SQLIdentifier::quoted("updated_ms") + " = ?");
        values.emplace_back(at);
    }
    if (schema_->hasColumn("rev"))
        sets.push_back(SQLIdentifier::quoted("rev") + " = " + SQLIdentifier::quoted("rev") + " + 1");
    values.insert(values.end(), where.values.begin(), where.values.end());
    return database_->executeCountingChanges("UPDATE " + SQLIdentifier::quoted(schema_->name) + " SET " +
                                                 joined(sets, ", ") + " WHERE " + where.sql,
                                             values) > 0;
}

bool TableStatements::restore(std::int64_t at, const std::vector<SQLiteValue>& key) const {
    if (!schema_->hasColumn("deleted_ms"))
        return false;
    SQLPredicate where = primaryKeyPredicate(key);
    std::vector<std::string> sets = {SQLIdentifier::quoted("deleted_ms") + " = NULL"};
    std::vector<SQLiteValue> values;
    if (schema_->hasColumn("updated_ms")) {
        sets.push_back(SQLIdentifier::quoted("updated_ms") + " = ?");
        values.emplace_back(at);
    }
    if (schema_->hasColumn("rev"))
        sets.push_back(SQLIdentifier::quoted("rev") + " = " + SQLIdentifier::quoted("rev") + " + 1");
    values.insert(values.end(), where.values.begin(), where.values.end());
    return database_->executeCountingChanges("UPDATE " + SQLIdentifier::quoted(schema_->name) + " SET " +
                                                 joined(sets, ", ") + " WHERE " + where.sql,
                                             values) > 0;
}

std::vector<SQLiteValue> TableStatements::primaryKey(const KXDBStoredValues& stored) const {
    ValueMap map = valuesByColumn(stored);
    std::vector<SQLiteValue> key;
    for (const auto& column : schema_->primaryKey)
        key.push_back(valueOf(map, column));
    return key;
}

} // namespace zentrova::db
