/*
 * Builds WHERE fragments as SQL text with "?" placeholders and, beside it, the list of values to
 * bind. The comparison builders go through compare, and allOf and anyOf go through combine. Text
 * and values must grow in step, because the nth value belongs to the nth placeholder.
 */
#include "db/Core/SQLPredicate.hpp"

#include "db/Core/SQLIdentifier.hpp"

namespace zentrova::db {

namespace {

// `op` brings its own leading blank and placeholder: "age" with " > ?" and 5 gives "age" > ? and
// the list [5]. Binding NULL matches no row, since SQL comparisons with NULL are never true;
// isNull and isNotNull test for it.
SQLPredicate compare(const std::string& column, const char* op, SQLiteValue value) {
    return {SQLIdentifier::quoted(column) + op, {std::move(value)}};
}

SQLPredicate combine(const std::vector<SQLPredicate>& predicates, const char* joiner, const char* whenEmpty) {
    SQLPredicate out;
    for (const auto& p : predicates) {
        // An empty predicate is dropped in both joins, so anyOf of an empty one and x is just (x),
        // not a match for every row.
        if (p.sql.empty())
            continue;
        if (!out.sql.empty())
            out.sql += joiner;
        // The parentheses keep an OR inside one part from being split by an AND outside it, as AND
        // binds tighter.
        out.sql += "(" + p.sql + ")";
        out.values.insert(out.values.end(), p.values.begin(), p.values.end());
    }
    if (out.sql.empty())
        return {whenEmpty, {}};
    return out;
}

} // namespace

SQLPredicate SQLPredicate::eq(const std::string& column, SQLiteValue value) {
    return compare(column, " = ?", std::move(value));
}
SQLPredicate SQLPredicate::notEqual(const std::string& column, SQLiteValue value) {
    return compare(column, " <> ?", std::move(value));
}
SQLPredicate SQLPredicate::greaterThan(const std::string& column, SQLiteValue value) {
    return compare(column, " > ?", std::move(value));
}
SQLPredicate SQLPredicate::greaterThanOrEqual(const std::string& column, SQLiteValue value) {
    return compare(column, " >= ?", std::move(value));
}
SQLPredicate SQLPredicate::lessThan(const std::string& column, SQLiteValue value) {
    return compare(column, " < ?", std::move(value));
}
SQLPredicate SQLPredicate::lessThanOrEqual(const std::string& column, SQLiteValue value) {
    return compare(column, " <= ?", std::move(value));
}
SQLPredicate SQLPredicate::isNull(const std::string& column) {
    return {SQLIdentifier::quoted(column) + " IS NULL", {}};
}
SQLPredicate SQLPredicate::isNotNull(const std::string& column) {
    return {SQLIdentifier::quoted(column) + " IS NOT NULL", {}};
}

// Three values give "?, ?, ?". The list's length is bounded by SQLite's limit on parameters in one
// statement.
SQLPredicate SQLPredicate::in(const std::string& column, std::vector<SQLiteValue> values) {
    if (values.empty())
        return {"0 = 1", {}};
    std::string placeholders;
    for (std::size_t i = 0; i < values.size(); ++i)
        placeholders += i == 0 ? "?" : ", ?";
    return {SQLIdentifier::quoted(column) + " IN (" + placeholders + ")", std::move(values)};
}

SQLPredicate SQLPredicate::allOf(const std::vector<SQLPredicate>& predicates) {
    return combine(predicates, " AND ", "1 = 1");
}
SQLPredicate SQLPredicate::anyOf(const std::vector<SQLPredicate>& predicates) {
    return combine(predicates, " OR ", "0 = 1");
}
SQLPredicate SQLPredicate::all() {
    return {"1 = 1", {}};
}

} // namespace zentrova::db
