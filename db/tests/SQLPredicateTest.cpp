/*
 * Checks the parts from which SQL text is put together: quoted identifiers, order terms,
 * predicates that carry their values apart from their text, and the column lookup of a table
 * schema. No database is opened, only text and values are compared. Values are bound by position,
 * so their number and order must match the question marks.
 */
#include "db/Core/SQLPredicate.hpp"

#include "db/Core/KXDBTableSchema.hpp"
#include "db/Core/SQLIdentifier.hpp"
#include "db/Core/SQLOrder.hpp"

#include <gtest/gtest.h>

using namespace zentrova::db;

TEST(SQLPredicateTest, IdentifiersAreQuotedWithInnerQuotesDoubled) {
    // Doubling the inner quote keeps it part of the name. A single one would end the identifier
    // early.
    EXPECT_EQ(SQLIdentifier::quoted("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(SQLIdentifier::quoted(""), "\"\"");
    EXPECT_EQ(SQLIdentifier::quoted("x; DROP TABLE t"), "\"x; DROP TABLE t\"");
    EXPECT_EQ(SQLOrder::asc("created_ms").rendered(), "\"created_ms\" ASC");
    EXPECT_EQ(SQLOrder::desc("a\"b").rendered(), "\"a\"\"b\" DESC");
}

TEST(SQLPredicateTest, BuildersBindEveryValue) {
    const std::vector<std::pair<SQLPredicate, std::string>> cases = {
        {SQLPredicate::eq("c", 1), "\"c\" = ?"},
        {SQLPredicate::notEqual("c", 1), "\"c\" <> ?"},
        {SQLPredicate::greaterThan("c", 1), "\"c\" > ?"},
        {SQLPredicate::greaterThanOrEqual("c", 1), "\"c\" >= ?"},
        {SQLPredicate::lessThan("c", 1), "\"c\" < ?"},
        {SQLPredicate::lessThanOrEqual("c", 1), "\"c\" <= ?"},
    };
    for (const auto& [predicate, sql] : cases) {
        EXPECT_EQ(predicate.sql, sql);
        EXPECT_EQ(predicate.values, std::vector<SQLiteValue>{SQLiteValue(1)});
    }
    EXPECT_EQ(SQLPredicate::eq("c", "x'); --").values, std::vector<SQLiteValue>{SQLiteValue("x'); --")});
    // A null value still gives "= ?", which is true for no row in SQL, so looking for NULL takes
    // isNull.
    EXPECT_EQ(SQLPredicate::eq("c", SQLiteValue()), (SQLPredicate{"\"c\" = ?", {SQLiteValue()}}));
    EXPECT_EQ(SQLPredicate::isNull("c"), (SQLPredicate{"\"c\" IS NULL", {}}));
    EXPECT_EQ(SQLPredicate::isNotNull("c"), (SQLPredicate{"\"c\" IS NOT NULL", {}}));
    // Nothing is a member of an empty list, so the condition is always false and needs no values.
    EXPECT_EQ(SQLPredicate::in("c", {}), (SQLPredicate{"0 = 1", {}}));
    EXPECT_EQ(SQLPredicate::in("c", {1, 2, 3}), (SQLPredicate{"\"c\" IN (?, ?, ?)", {1, 2, 3}}));
}

TEST(SQLPredicateTest, CombiningDropsEmptyPredicatesAndParenthesisesEachLevel) {
    // With nothing to combine, allOf is true for each row and anyOf for none. A predicate with
    // empty text is dropped together with its value, because a value without a question mark would
    // shift the ones after it.
    EXPECT_EQ(SQLPredicate::allOf({}), SQLPredicate::all());
    EXPECT_EQ(SQLPredicate::allOf({{"", {1}}}), (SQLPredicate{"1 = 1", {}}));
    EXPECT_EQ(SQLPredicate::anyOf({{"", {1}}}), (SQLPredicate{"0 = 1", {}}));
    EXPECT_EQ(SQLPredicate::allOf({SQLPredicate::isNull("a")}), (SQLPredicate{"(\"a\" IS NULL)", {}}));
    // Each operand gets its own parentheses, so the OR stays grouped inside the AND. isNull adds
    // no value, which leaves 1 and 2 for the two question marks.
    auto nested =
        SQLPredicate::eq("a", 1).andAlso(SQLPredicate::eq("b", 2).orElse(SQLPredicate::isNull("c")));
    EXPECT_EQ(nested.sql, "(\"a\" = ?) AND ((\"b\" = ?) OR (\"c\" IS NULL))");
    EXPECT_EQ(nested.values, (std::vector<SQLiteValue>{1, 2}));
    // The 9 goes with its empty text, and 2 moves up to the second question mark.
    auto skipping = SQLPredicate::allOf({SQLPredicate::eq("a", 1), {"", {9}}, SQLPredicate::eq("b", 2)});
    EXPECT_EQ(skipping, (SQLPredicate{"(\"a\" = ?) AND (\"b\" = ?)", {1, 2}}));
}

TEST(SQLPredicateTest, TableSchemaLooksColumnsUpExactly) {
    KXDBTableSchema schema{"t",
                           {{"id", KXDBColumnSchema::Kind::text, false, false},
                            {"Name", KXDBColumnSchema::Kind::text, true, true}},
                           {"id"},
                           std::nullopt};
    EXPECT_EQ(schema.columnNames(), (std::vector<std::string>{"id", "Name"}));
    // The lookup gives a pointer, null if no name matches. It is case-sensitive, although SQLite
    // itself ignores ASCII case in column names.
    EXPECT_NE(schema.column("Name"), nullptr);
    EXPECT_EQ(schema.column("name"), nullptr);
    EXPECT_TRUE(KXDBTableSchema{}.columnNames().empty());
    EXPECT_EQ(fromRawValue<KXDBColumnSchema::Kind>("integer"), KXDBColumnSchema::Kind::integer);
    // Raw values are matched as written, with no change of case and no trimming.
    for (const char* text : {"INTEGER", "Text", " real", ""})
        EXPECT_EQ(fromRawValue<KXDBColumnSchema::Kind>(text), std::nullopt) << text;
    EXPECT_EQ(rawValue(KXDBColumnSchema::Kind::blob), "blob");
    EXPECT_EQ(allCases<KXDBColumnSchema::Kind>().size(), 4u);
}
