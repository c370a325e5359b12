/*
 * Pins the description text and the equality of KXDBError values. One test walks a table that
 * pairs errors from the factory functions with their exact text; the other compares errors by case
 * and payload and reads them back through code() and as(). The migrator tests lean on the same
 * equality when they match a thrown error against an expected one.
 */
#include "db/Core/KXDBError.hpp"

#include <gtest/gtest.h>

using zentrova::db::KXDBError;

TEST(KXDBErrorTest, DescriptionsOfEveryCase) {
    // The SQL goes in brackets at the end only when there is some: an empty string and nullopt
    // both leave the suffix out.
    const std::vector<std::pair<KXDBError, std::string>> cases = {
        {KXDBError::sqlite(19, "UNIQUE constraint failed: t.id", std::string("INSERT INTO t")),
         "SQLite error 19: UNIQUE constraint failed: t.id [INSERT INTO t]"},
        {KXDBError::sqlite(0, "not an error", std::string()), "SQLite error 0: not an error"},
        {KXDBError::sqlite(14, "unable to open database", std::nullopt),
         "SQLite error 14: unable to open database"},
        {KXDBError::invalidEnumValue("t", "c", "v", "T"), "Unknown T value 'v' in t.c"},
        {KXDBError::missingColumn("id"), "Missing column 'id' in result row"},
        {KXDBError::invalidValue("id", "INTEGER or NULL"), "Column 'id' expected INTEGER or NULL"},
        {KXDBError::migrationChecksumMismatch(2, "aa", "bb"),
         "Migration 2 checksum mismatch: expected aa, found bb"},
        {KXDBError::migrationVersionInconsistent("x"), "Inconsistent migration state: x"},
        {KXDBError::migrationFailed(5, "boom"), "Migration 5 failed: boom"},
        {KXDBError::newerSchema(9, 8), "Database schema 9 is newer than this build (8)"},
        {KXDBError::unsupportedFTS5("no such module: fts5"),
         "SQLite FTS5 is required but unavailable: no such module: fts5"},
        {KXDBError::unsupportedOperation("nope"), "Unsupported database operation: nope"},
        {KXDBError::readOnly(), "The local database is open read-only"},
        {KXDBError::closed(), "The local database is closed"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each text that differs.
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
}

TEST(KXDBErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(KXDBError::newerSchema(9, 8), KXDBError::newerSchema(9, 8));
    // The case is the same, so 9 against 10 in the payload alone must make them unequal.
    EXPECT_NE(KXDBError::newerSchema(9, 8), KXDBError::newerSchema(10, 8));
    EXPECT_NE(KXDBError::readOnly(), KXDBError::closed());
    // An absent SQL text equals only an absent one.
    EXPECT_NE(KXDBError::sqlite(1, "m", std::nullopt), KXDBError::sqlite(1, "m", std::string()));
    EXPECT_EQ(KXDBError::missingColumn("a").code(), KXDBError::Code::missingColumn);
    // as() gives a pointer to the payload, or nullptr when the error holds another case, as the
    // next line shows.
    EXPECT_EQ(KXDBError::migrationFailed(3, "x").as<KXDBError::MigrationFailed>()->version, 3);
    EXPECT_EQ(KXDBError::closed().as<KXDBError::Sqlite>(), nullptr);
}
