/*
 * Turns a table schema into the SQL texts and value positions that TableStatements uses, and picks
 * a record's values in schema column order. The constructor does the schema work once: one pass
 * over the columns fills the column lists and set positions, one over the key fills the predicate
 * and key positions, and the texts are then joined from these. The two static functions run per
 * record and share one matching rule, one giving pointers and the other moved values.
 */
#include "db/Core/TableStatementTexts.hpp"

#include "db/Core/SQLIdentifier.hpp"

#include <algorithm>

namespace zentrova::db {

namespace {

bool isKey(const KXDBTableSchema& schema, const std::string& column) {
    return std::find(schema.primaryKey.begin(), schema.primaryKey.end(), column) != schema.primaryKey.end();
}

} // namespace

// For a table t with columns id, name, rev and key id, setPositions is 1, 2, revSetPositions is 1
// and keyPositions is 0. Each position list is filled in step with its placeholders, so its order
// is the binding order.
TableStatementTexts::TableStatementTexts(const KXDBTableSchema& schema) {
    const std::string table = SQLIdentifier::quoted(schema.name);
    const std::string rev = SQLIdentifier::quoted("rev");

    std::vector<std::string> columns, placeholders, keyColumns, keyTerms, updates, sets, revSets;
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
        const std::string& name = schema.columns[i].name;
        const std::string quoted = SQLIdentifier::quoted(name);
        columns.push_back(quoted);
        placeholders.emplace_back("?");
        if (isKey(schema, name))
            continue;
        // `excluded` is SQLite's name for the row the insert tried to write, so the conflict
        // branch needs no further values.
        updates.push_back(quoted + " = excluded." + quoted);
        sets.push_back(quoted + " = ?");
        setPositions.push_back(i);
        // The compare-and-set text raises rev from the stored row, so the record's own rev is kept
        // out of both the terms and the positions.
        if (name != "rev") {
            revSets.push_back(quoted + " = ?");
            revSetPositions.push_back(i);
        }
    }
    // Adds exactly one position per key column, in key order, to match the `= ?` terms one for
    // one. The position past the last column stands for an unlisted key column.
    for (const std::string& key : schema.primaryKey) {
        keyColumns.push_back(SQLIdentifier::quoted(key));
        keyTerms.push_back(SQLIdentifier::quoted(key) + " = ?");
        for (std::size_t i = 0; i < schema.columns.size(); ++i) {
            if (schema.columns[i].name == key) {
                keyPositions.push_back(i);
                break;
            }
        }
        // A key column the schema does not list is bound as NULL, as a missing value would be.
        if (keyPositions.size() < keyColumns.size())
            keyPositions.push_back(schema.columns.size());
    }
    keyPredicate = SQLIdentifier::joined(keyTerms, " AND ");

    insert = "INSERT INTO " + table + " (" + SQLIdentifier::joined(columns, ", ") + ") VALUES (" +
             SQLIdentifier::joined(placeholders, ", ") + ")";
    // Extends the insert text, so `insert` must be set first; getByKey depends on selectAll in the
    // same way.
    upsert = insert + " ON CONFLICT (" + SQLIdentifier::joined(keyColumns, ", ") + ") " +
             (updates.empty() ? std::string("DO NOTHING")
                              : "DO UPDATE SET " + SQLIdentifier::joined(updates, ", "));
    if (!sets.empty())
        update = "UPDATE " + table + " SET " + SQLIdentifier::joined(sets, ", ") + " WHERE " + keyPredicate;
    hasRevisionColumns =
        schema.hasColumn("rev") && schema.hasColumn("updated_ms") && schema.hasColumn("origin_device_id");
    // Its placeholders are the set values, the key, then the expected revision; `rev + 1` takes
    // none. For the example table it reads SET name = ?, rev = rev + 1 WHERE id = ? AND rev = ?,
    // with the names quoted.
    if (!revSets.empty())
        updateRev = "UPDATE " + table + " SET " + SQLIdentifier::joined(revSets, ", ") + ", " + rev + " = " +
                    rev + " + 1 WHERE " + keyPredicate + " AND " + rev + " = ?";

    selectAll = "SELECT * FROM " + table;
    getByKey = selectAll + " WHERE " + keyPredicate + " LIMIT 1";
    countAll = "SELECT COUNT(*) AS c FROM " + table;
    deleteByKey = "DELETE FROM " + table + " WHERE " + keyPredicate;

    hasDeletedMs = schema.hasColumn("deleted_ms");
    hasUpdatedMs = schema.hasColumn("updated_ms");
    // The order of deleted_ms before updated_ms is the one in which TableStatements binds the
    // times. The rev term has no placeholder, so it does not shift the key values that follow.
    if (hasDeletedMs) {
        std::vector<std::string> deleting = {SQLIdentifier::quoted("deleted_ms") + " = ?"};
        std::vector<std::string> restoring = {SQLIdentifier::quoted("deleted_ms") + " = NULL"};
        if (hasUpdatedMs) {
            deleting.push_back(SQLIdentifier::quoted("updated_ms") + " = ?");
            restoring.push_back(SQLIdentifier::quoted("updated_ms") + " = ?");
        }
        if (schema.hasColumn("rev")) {
            deleting.push_back(rev + " = " + rev + " + 1");
            restoring.push_back(rev + " = " + rev + " + 1");
        }
        softDelete =
            "UPDATE " + table + " SET " + SQLIdentifier::joined(deleting, ", ") + " WHERE " + keyPredicate;
        restore =
            "UPDATE " + table + " SET " + SQLIdentifier::joined(restoring, ", ") + " WHERE " + keyPredicate;
    }
}

// `out` needs room for one entry per schema column. The pointers lead into `stored` and hold only
// while it is alive and unchanged.
void TableStatementTexts::columnReferences(const KXDBTableSchema& schema, const KXDBStoredValues& stored,
                                           std::span<const SQLiteValue*> out) {
    const std::size_t n = schema.columns.size();
    std::size_t i = 0;
    for (; i < n && i < stored.size() && stored[i].first == schema.columns[i].name; ++i)
        out[i] = &stored[i].second;
    // Starts at the first column that did not line up and searches the whole record for each one
    // left. For columns id, name, rev and pairs id, rev, name, the loop above takes id, and this
    // one finds name at pair 2 and rev at pair 1.
    for (; i < n; ++i) {
        out[i] = nullptr;
        const std::string& name = schema.columns[i].name;
        for (const auto& [column, value] : stored) {
            if (column == name) {
                out[i] = &value;
                break;
            }
        }
    }
}

std::vector<SQLiteValue> TableStatementTexts::columnValues(const KXDBTableSchema& schema,
                                                           KXDBStoredValues&& stored) {
    const std::size_t n = schema.columns.size();
    std::vector<SQLiteValue> values(n);
    // Records list their pairs in column order, so each column is usually found at its own
    // position; while that holds no earlier pair can carry the same name.
    std::size_t i = 0;
    for (; i < n && i < stored.size() && stored[i].first == schema.columns[i].name; ++i)
        values[i] = std::move(stored[i].second);
    // The search also passes pairs already emptied by a move, but these carry the names of earlier
    // columns, so with distinct column names they are not picked again. A column with no pair
    // keeps the NULL it was created with.
    for (; i < n; ++i) {
        const std::string& name = schema.columns[i].name;
        for (auto& [column, value] : stored) {
            if (column == name) {
                values[i] = std::move(value);
                break;
            }
        }
    }
    return values;
}

} // namespace zentrova::db
