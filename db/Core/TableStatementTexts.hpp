#pragma once
// The statement texts of one table, built once from its schema: every repository call on the table
// then reuses the same texts, which the connection's statement cache maps to prepared statements.
// Also the positions that put a record's values in statement order without a map per row.

#include "db/Core/KXDBRecord.hpp"
#include "db/Core/KXDBTableSchema.hpp"
#include "db/Core/SQLiteValue.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zentrova::db {

struct TableStatementTexts {
    explicit TableStatementTexts(const KXDBTableSchema& schema);

    std::string insert;
    std::string upsert;
    /// Empty when every column is a key column (the update then runs nothing).
    std::string update;
    /// Empty when there is nothing to set besides rev.
    std::string updateRev;
    bool hasRevisionColumns = false;
    std::string selectAll; ///< "SELECT * FROM <t>"
    std::string getByKey;  ///< selectAll with the key predicate and LIMIT 1
    std::string countAll;  ///< "SELECT COUNT(*) AS c FROM <t>"
    std::string deleteByKey;
    std::string keyPredicate; ///< each key column " = ?", joined with " AND "
    /// Empty on a table without deleted_ms.
    std::string softDelete;
    std::string restore;
    bool hasDeletedMs = false;
    bool hasUpdatedMs = false;

    /// Schema positions of the key columns (key order), of the non-key columns, and of the
    /// non-key columns other than rev (schema order).
    std::vector<std::size_t> keyPositions;
    std::vector<std::size_t> setPositions;
    std::vector<std::size_t> revSetPositions;

    /// A record's values in schema column order: the first pair of each column name, NULL for a
    /// column the record does not name; pairs naming no column are ignored. Values are moved out.
    static std::vector<SQLiteValue> columnValues(const KXDBTableSchema& schema, KXDBStoredValues&& stored);
    /// The same choice of values, pointed to where they are: `out` gets one entry per schema column,
    /// null for a column the record does not name.
    static void columnReferences(const KXDBTableSchema& schema, const KXDBStoredValues& stored,
                                 std::span<const SQLiteValue*> out);
};

} // namespace zentrova::db
