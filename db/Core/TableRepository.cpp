/*
 * Runs one table's statements: each method picks a text prepared by TableStatementTexts, lays out
 * the values in the order of its placeholders and hands both to KXDB. Placeholders are matched by
 * position alone, so a change to a text there needs the same change to the value list here. Writes
 * go through KXDB's execute calls, which refuse a read-only database before the connection is
 * used; reads have no such check. The updates and the writes by key return whether a row changed,
 * so false can mean that no row matched or that the table had nothing to run.
 */
#include "db/Core/TableRepository.hpp"

#include "db/Core/SQLIdentifier.hpp"
#include "db/KXDB.hpp"

#include <algorithm>
#include <array>

namespace zentrova::db {

namespace {

// Call this before binding anything else, as it replaces the value list instead of adding to it.
// An absent predicate, or one with empty text, adds no WHERE, so the statement then covers the
// whole table.
void appendWhere(std::string& sql, std::vector<SQLiteValue>& values,
                 const std::optional<SQLPredicate>& where) {
    if (where && !where->sql.empty()) {
        sql += " WHERE " + where->sql;
        values = where->values;
    }
}

/// The value at a schema position (each position is taken once), NULL for a key column the schema
/// does not list.
SQLiteValue take(std::vector<SQLiteValue>& values, std::size_t position) {
    // TableStatementTexts marks an unlisted key column with a position equal to the column count,
    // and this bounds test turns that mark into NULL.
    return position < values.size() ? std::move(values[position]) : SQLiteValue();
}

} // namespace

// Checks only how many values there are, not their kinds. With a two-column key, a single value
// throws here, before a statement runs with a placeholder left over.
void TableStatements::requireKey(const std::vector<SQLiteValue>& key) const {
    if (key.size() != schema_->primaryKey.size())
        throw KXDBError::unsupportedOperation(schema_->name + " has a key of " +
                                              std::to_string(schema_->primaryKey.size()) + " columns, got " +
                                              std::to_string(key.size()) + " values");
}

SQLPredicate TableStatements::primaryKeyPredicate(const std::vector<SQLiteValue>& key) const {
    requireKey(key);
    return {texts_->keyPredicate, key};
}

namespace {

/// Binds the record's values where they are, in schema column order: no list of its own per row.
void executeInColumnOrder(KXDB& database, const std::string& sql, const KXDBTableSchema& schema,
                          const KXDBStoredValues& stored) {
    // Up to 32 columns the pointers fit in a stack array, with no heap allocation for the list; 33
    // or more use the vector. The array starts uninitialised, which works because columnReferences
    // writes each of the n entries the span covers.
    constexpr std::size_t onStack = 32;
    const std::size_t n = schema.columns.size();
    if (n <= onStack) {
        std::array<const SQLiteValue*, onStack> references;
        TableStatementTexts::columnReferences(schema, stored, std::span(references.data(), n));
        // The pointers lead into `stored`, so the record's values must stay in place until this
        // call returns.
        database.executeBinding(sql, std::span<const SQLiteValue* const>(references.data(), n));
        return;
    }
    std::vector<const SQLiteValue*> references(n);
    TableStatementTexts::columnReferences(schema, stored, references);
    database.executeBinding(sql, references);
}

} // namespace

void TableStatements::insert(KXDBStoredValues stored) const {
    executeInColumnOrder(*database_, texts_->insert, *schema_, stored);
}

// Binds the same list as insert: the conflict branch reads the new values through `excluded` and
// has no placeholders of its own.
void TableStatements::upsert(KXDBStoredValues stored) const {
    executeInColumnOrder(*database_, texts_->upsert, *schema_, stored);
}

// Binds the non-key values first and the key last, as SET precedes WHERE in the text. With columns
// id, name, size and key id, setPositions is 1, 2 and keyPositions is 0, so the list is name,
// size, id. A NULL key value matches no row, since `= NULL` is not true in SQL, and the result is
// false.
bool TableStatements::update(KXDBStoredValues stored) const {
    if (texts_->update.empty())
        return false;
    std::vector<SQLiteValue> columns = TableStatementTexts::columnValues(*schema_, std::move(stored));
    std::vector<SQLiteValue> values;
    values.reserve(texts_->setPositions.size() + texts_->keyPositions.size());
    for (std::size_t position : texts_->setPositions)
        values.push_back(take(columns, position));
    for (std::size_t position : texts_->keyPositions)
        values.push_back(take(columns, position));
    return database_->executeCountingChanges(texts_->update, values) > 0;
}

// The revision is tested and raised in one statement, so no other write can come between the two.
// With a stored rev of 4 and expectedRev 4, the row is written and rev becomes 5; a second call
// with 4 matches nothing and returns false. The rev inside the record is not bound.
bool TableStatements::update(KXDBStoredValues stored, std::int64_t expectedRev) const {
    // This test must come before the one for an empty text: updateRev can be filled in even for a
    // table that has no rev column.
    if (!texts_->hasRevisionColumns)
        throw KXDBError::unsupportedOperation(
            schema_->name + " has no row-revision columns (rev/updated_ms/origin_device_id)");
    if (texts_->updateRev.empty())
        return false;
    std::vector<SQLiteValue> columns = TableStatementTexts::columnValues(*schema_, std::move(stored));
    std::vector<SQLiteValue> values;
    values.reserve(texts_->revSetPositions.size() + texts_->keyPositions.size() + 1);
    for (std::size_t position : texts_->revSetPositions)
        values.push_back(take(columns, position));
    for (std::size_t position : texts_->keyPositions)
        values.push_back(take(columns, position));
    values.emplace_back(expectedRev);
    return database_->executeCountingChanges(texts_->updateRev, values) > 0;
}

std::vector<SQLiteRow> TableStatements::list(const std::optional<SQLPredicate>& where,
                                             const std::vector<SQLOrder>& orderBy,
                                             std::optional<std::int64_t> limit,
                                             std::optional<std::int64_t> offset) const {
    std::vector<SQLiteRow> rows;
    forEach(where, orderBy, limit, offset, [&](const SQLiteRow& row) { rows.push_back(row); });
    return rows;
}

void TableStatements::forEach(const std::optional<SQLPredicate>& where, const std::vector<SQLOrder>& orderBy,
                              std::optional<std::int64_t> limit, std::optional<std::int64_t> offset,
                              const std::function<void(const SQLiteRow&)>& each) const {
    std::string sql = texts_->selectAll;
    std::vector<SQLiteValue> values;
    appendWhere(sql, values, where);
    if (!orderBy.empty()) {
        std::vector<std::string> terms;
        for (const auto& order : orderBy)
            terms.push_back(order.rendered());
        sql += " ORDER BY " + SQLIdentifier::joined(terms, ", ");
    }
    // SQLite takes a negative LIMIT as no limit, so a limit of -5 becomes 0 and gives no rows
    // instead of the whole table.
    auto clamp = [](std::int64_t n) { return std::to_string(std::max<std::int64_t>(n, 0)); };
    // SQLite accepts OFFSET only after a LIMIT, so an offset alone is paired with LIMIT -1,
    // meaning no limit. The numbers become part of the text, so different pages are different
    // statements.
    if (limit && offset)
        sql += " LIMIT " + clamp(*limit) + " OFFSET " + clamp(*offset);
    else if (limit)
        sql += " LIMIT " + clamp(*limit);
    else if (offset)
        sql += " LIMIT -1 OFFSET " + clamp(*offset);
    database_->forEachRow(sql, values, each);
}

std::vector<SQLiteRow> TableStatements::listActive(const std::vector<SQLOrder>& orderBy,
                                                   std::optional<std::int64_t> limit,
                                                   std::optional<std::int64_t> offset) const {
    std::optional<SQLPredicate> where;
    if (texts_->hasDeletedMs)
        where = SQLPredicate::isNull("deleted_ms");
    return list(where, orderBy, limit, offset);
}

std::optional<SQLiteRow> TableStatements::get(const std::vector<SQLiteValue>& key) const {
    requireKey(key);
    auto rows = database_->query(texts_->getByKey, key);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::int64_t TableStatements::count(const std::optional<SQLPredicate>& where) const {
    if (!where || where->sql.empty())
        return database_->scalarInt64(texts_->countAll).value_or(0);
    return database_->scalarInt64(texts_->countAll + " WHERE " + where->sql, where->values).value_or(0);
}

bool TableStatements::remove(const std::vector<SQLiteValue>& key) const {
    requireKey(key);
    return database_->executeCountingChanges(texts_->deleteByKey, key) > 0;
}

// The list follows the SET order of the text: `at` for deleted_ms, `at` again if there is an
// updated_ms, then the key. For at 5000 and key "a" that is 5000, 5000, "a". The key alone selects
// the row, so a second call overwrites the earlier deletion time. On a table without deleted_ms
// the key count is not checked either.
bool TableStatements::softDelete(std::int64_t at, const std::vector<SQLiteValue>& key) const {
    if (!texts_->hasDeletedMs)
        return false;
    requireKey(key);
    std::vector<SQLiteValue> values = {SQLiteValue(at)};
    if (texts_->hasUpdatedMs)
        values.emplace_back(at);
    values.insert(values.end(), key.begin(), key.end());
    return database_->executeCountingChanges(texts_->softDelete, values) > 0;
}

// The text clears deleted_ms with a literal NULL, so `at` is bound only for updated_ms and goes
// unused on a table without that column.
bool TableStatements::restore(std::int64_t at, const std::vector<SQLiteValue>& key) const {
    if (!texts_->hasDeletedMs)
        return false;
    requireKey(key);
    std::vector<SQLiteValue> values;
    if (texts_->hasUpdatedMs)
        values.emplace_back(at);
    values.insert(values.end(), key.begin(), key.end());
    return database_->executeCountingChanges(texts_->restore, values) > 0;
}

// Returns the values in key order, not schema order, so the result can be passed as the key to get
// or remove.
std::vector<SQLiteValue> TableStatements::primaryKey(KXDBStoredValues stored) const {
    std::vector<SQLiteValue> columns = TableStatementTexts::columnValues(*schema_, std::move(stored));
    std::vector<SQLiteValue> key;
    for (std::size_t position : texts_->keyPositions)
        key.push_back(take(columns, position));
    return key;
}

} // namespace zentrova::db
