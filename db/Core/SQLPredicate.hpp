#pragma once
// A WHERE fragment together with the values for its "?" placeholders, in placeholder order. The
// builders quote the column names and bind every value; rendering never touches the database.

#include "db/Core/SQLiteValue.hpp"

#include <string>
#include <vector>

namespace zentrova::db {

struct SQLPredicate {
    /// A boolean SQL expression; empty means no filter at all.
    std::string sql;
    std::vector<SQLiteValue> values;

    static SQLPredicate eq(const std::string& column, SQLiteValue value);
    static SQLPredicate notEqual(const std::string& column, SQLiteValue value);
    static SQLPredicate greaterThan(const std::string& column, SQLiteValue value);
    static SQLPredicate greaterThanOrEqual(const std::string& column, SQLiteValue value);
    static SQLPredicate lessThan(const std::string& column, SQLiteValue value);
    static SQLPredicate lessThanOrEqual(const std::string& column, SQLiteValue value);
    static SQLPredicate isNull(const std::string& column);
    static SQLPredicate isNotNull(const std::string& column);
    /// "0 = 1" (matches nothing) for an empty list.
    static SQLPredicate in(const std::string& column, std::vector<SQLiteValue> values);
    /// Every non-empty predicate in parentheses, joined with AND; "1 = 1" when none is left.
    static SQLPredicate allOf(const std::vector<SQLPredicate>& predicates);
    /// Every non-empty predicate in parentheses, joined with OR; "0 = 1" when none is left.
    static SQLPredicate anyOf(const std::vector<SQLPredicate>& predicates);
    /// "1 = 1" with no values.
    static SQLPredicate all();

    /// allOf(this, other), this first.
    SQLPredicate andAlso(const SQLPredicate& other) const { return allOf({*this, other}); }
    /// anyOf(this, other), this first.
    SQLPredicate orElse(const SQLPredicate& other) const { return anyOf({*this, other}); }

    friend bool operator==(const SQLPredicate&, const SQLPredicate&) = default;
};

} // namespace zentrova::db
