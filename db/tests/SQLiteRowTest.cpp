/*
 * Checks how a row turns stored SQLite values into C++ types, and which error it raises when it
 * can't. The first three tests build rows in memory through row() and gather failures with
 * rowErrorOf(), so a whole error, column name and expected type included, is compared at once. The
 * last two go through a connection on a database in a temporary directory, because duplicate
 * column names and invalid UTF-8 are about what SQLite hands back. Getters by name leave the row
 * as it is, while the take functions move texts out of it, so the order of calls matters in the
 * positional test.
 */
#include "db/Core/SQLiteRow.hpp"

#include "db/Core/SQLiteConnection.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::db;
using zentrova::testing::TempDir;

namespace {

enum class Lifecycle { live, archiveRequested };

} // namespace

// An explicit specialisation can't live in the unnamed namespace, so that namespace is closed
// before it and opened again after it. It must also stand before the first enumeration<Lifecycle>
// call, which would otherwise instantiate the primary template.
template <>
struct zentrova::db::KXDBStringEnumTraits<Lifecycle> {
    // This is the name that error texts show, as in "Unknown ConversationLifecycle value '1'", so
    // it may differ from the C++ name Lifecycle.
    static constexpr std::string_view typeName = "ConversationLifecycle";
    static constexpr auto table = platform::makeWireTable<Lifecycle>(
        std::pair{Lifecycle::live, "live"}, std::pair{Lifecycle::archiveRequested, "archive_requested"});
};

namespace {

// Splits the pairs into two parallel vectors, where names[i] belongs to values[i]. The order of
// the list is kept, and the positional tests rely on it.
SQLiteRow row(std::vector<std::pair<std::string, SQLiteValue>> columns) {
    std::vector<std::string> names;
    std::vector<SQLiteValue> values;
    for (auto& [name, value] : columns) {
        names.push_back(name);
        values.push_back(value);
    }
    return SQLiteRow(names, values);
}

// Runs the read and returns a copy of the KXDBError it threw, so that callers can compare it or
// look at its code and description. An exception of another type passes through and fails the
// test.
template <typename F>
KXDBError rowErrorOf(F&& read) {
    try {
        read();
    } catch (const KXDBError& e) {
        return e;
    }
    // ADD_FAILURE doesn't end the function, so a value must still be returned. closed() is none of
    // the errors expected here, so the comparison that follows fails as well.
    ADD_FAILURE() << "no error";
    return KXDBError::closed();
}

} // namespace

TEST(SQLiteRowTest, TypedGettersConvertByFixedRules) {
    SQLiteRow r = row({{"i", 42},
                       {"t", "42"},
                       {"f", "4.5"},
                       {"r", 2.7},
                       {"two", 2},
                       {"zero", 0},
                       {"null", SQLiteValue()},
                       {"blob", SQLiteValue::Blob{}},
                       {"x", "x"}});
    EXPECT_EQ(r.text("i"), "42");
    EXPECT_EQ(r.int64("t"), 42);
    // A real loses its fraction: 2.7 reads as 2. Text with a fraction is refused instead, as "f"
    // shows in the failures below.
    EXPECT_EQ(r.int64("r"), 2);
    EXPECT_EQ(r.real("i"), 42.0);
    EXPECT_EQ(r.real("f"), 4.5);
    EXPECT_TRUE(r.boolean("two"));
    EXPECT_FALSE(r.boolean("zero"));
    // The optional getters turn NULL into nullopt, where text() and boolean() throw on the same
    // column.
    EXPECT_EQ(r.optionalBoolean("null"), std::nullopt);
    EXPECT_EQ(r.optionalText("null"), std::nullopt);
    EXPECT_EQ(r.optionalInt64("null"), std::nullopt);
    EXPECT_EQ(r.optionalReal("null"), std::nullopt);
    EXPECT_EQ(r.optionalBlob("null"), std::nullopt);
    EXPECT_EQ(r.blob("blob"), SQLiteValue::Blob{});

    // Each pair holds the actual and the expected error. The expected type tells which getter
    // refused: the optional ones add "or NULL", and boolean() reports INTEGER because it reads a
    // number. A column that isn't there is missingColumn even for an optional getter, so a
    // misspelt name can't pass for NULL.
    const std::vector<std::pair<KXDBError, KXDBError>> failures = {
        {rowErrorOf([&] { r.int64("f"); }), KXDBError::invalidValue("f", "INTEGER")},
        {rowErrorOf([&] { r.optionalInt64("x"); }), KXDBError::invalidValue("x", "INTEGER or NULL")},
        {rowErrorOf([&] { r.text("null"); }), KXDBError::invalidValue("null", "TEXT")},
        {rowErrorOf([&] { r.text("blob"); }), KXDBError::invalidValue("blob", "TEXT")},
        {rowErrorOf([&] { r.optionalText("blob"); }), KXDBError::invalidValue("blob", "TEXT or NULL")},
        {rowErrorOf([&] { r.real("x"); }), KXDBError::invalidValue("x", "REAL")},
        {rowErrorOf([&] { r.optionalReal("blob"); }), KXDBError::invalidValue("blob", "REAL or NULL")},
        {rowErrorOf([&] { r.blob("t"); }), KXDBError::invalidValue("t", "BLOB")},
        {rowErrorOf([&] { r.optionalBlob("i"); }), KXDBError::invalidValue("i", "BLOB or NULL")},
        {rowErrorOf([&] { r.boolean("null"); }), KXDBError::invalidValue("null", "INTEGER")},
        {rowErrorOf([&] { r.text("absent"); }), KXDBError::missingColumn("absent")},
        {rowErrorOf([&] { r.optionalText("absent"); }), KXDBError::missingColumn("absent")},
    };
    for (const auto& [actual, expected] : failures)
        EXPECT_EQ(actual, expected) << actual.what();
}

TEST(SQLiteRowTest, GettersByPositionKeepTheRulesAndTakeTexts) {
    // Positions follow this list: t is 0, i is 1, null is 2, blob is 3 and n is 4. The text is
    // long so that it lives on the heap; a short string may sit inside the object itself, and then
    // its address would change even on a move.
    SQLiteRow r = row({{"t", "a text longer than a short string"},
                       {"i", 42},
                       {"null", SQLiteValue()},
                       {"blob", SQLiteValue::Blob{}},
                       {"n", "7"}});
    // The address has to be noted before the take, since textPayload() has no text to point to
    // afterwards.
    const char* stored = r[0].textPayload()->data();
    const std::string taken = r.takeText(0);
    EXPECT_EQ(taken, "a text longer than a short string");
    // A taken text leaves NULL behind, never a second copy: the row's buffer is handed over.
    EXPECT_TRUE(r[0].isNull());
    EXPECT_EQ(taken.data(), stored);
    SQLiteRow optional = row({{"t", "another text longer than a short string"}});
    stored = optional[0].textPayload()->data();
    const std::optional<std::string> takenOptional = optional.takeOptionalText(0);
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(takenOptional);
    EXPECT_EQ(takenOptional->data(), stored);
    // Taking works on an integer too: it is converted, so 42 comes out as "42".
    EXPECT_EQ(r.takeText(1), "42");
    EXPECT_EQ(r.takeOptionalText(2), std::nullopt);
    // Reading by int64At leaves the text in place, so it can still be taken on the next line. The
    // other way round, position 4 would already be NULL.
    EXPECT_EQ(r.int64At(4), 7);
    EXPECT_EQ(r.takeOptionalText(4), "7");

    // A new row, since the takes above have emptied parts of r. It has three columns, which makes
    // 3 the first position past the end; the error then names it "column_3", there being no real
    // name to give.
    SQLiteRow fresh = row({{"i", 42}, {"null", SQLiteValue()}, {"blob", SQLiteValue::Blob{}}});
    const std::vector<std::pair<KXDBError, KXDBError>> failures = {
        {rowErrorOf([&] { fresh.takeText(1); }), KXDBError::invalidValue("null", "TEXT")},
        {rowErrorOf([&] { fresh.takeText(2); }), KXDBError::invalidValue("blob", "TEXT")},
        {rowErrorOf([&] { fresh.takeOptionalText(2); }), KXDBError::invalidValue("blob", "TEXT or NULL")},
        {rowErrorOf([&] { fresh.int64At(1); }), KXDBError::invalidValue("null", "INTEGER")},
        {rowErrorOf([&] { fresh.int64At(3); }), KXDBError::missingColumn("column_3")},
        {rowErrorOf([&] { fresh.takeText(3); }), KXDBError::missingColumn("column_3")},
    };
    for (const auto& [actual, expected] : failures)
        EXPECT_EQ(actual, expected) << actual.what();
    // A failed take leaves the value where it was.
    EXPECT_EQ(fresh[2], SQLiteValue(SQLiteValue::Blob{}));
}

TEST(SQLiteRowTest, EnumerationsMatchRawValuesExactly) {
    // "Live" differs from the wire text "live" in case alone, and i holds an integer, which is
    // looked up by its text '1'.
    SQLiteRow r = row({{"a", "archive_requested"}, {"b", "Live"}, {"n", SQLiteValue()}, {"i", 1}, {"e", ""}});
    EXPECT_EQ(r.enumeration<Lifecycle>("a", "conversation"), Lifecycle::archiveRequested);
    EXPECT_EQ(rowErrorOf([&] { r.enumeration<Lifecycle>("b", "conversation"); }),
              KXDBError::invalidEnumValue("conversation", "b", "Live", "ConversationLifecycle"));
    EXPECT_EQ(rowErrorOf([&] { r.enumeration<Lifecycle>("i", "conversation"); }).description(),
              "Unknown ConversationLifecycle value '1' in conversation.i");
    // NULL is refused as a missing TEXT before any lookup, so the error is invalidValue and not
    // invalidEnumValue.
    EXPECT_EQ(rowErrorOf([&] { r.enumeration<Lifecycle>("n", "conversation"); }),
              KXDBError::invalidValue("n", "TEXT"));
    // The optional form accepts NULL, but a text that is present and matches nothing still throws,
    // as the next check shows.
    EXPECT_EQ(r.optionalEnumeration<Lifecycle>("n", "conversation"), std::nullopt);
    EXPECT_EQ(rowErrorOf([&] { r.optionalEnumeration<Lifecycle>("e", "conversation"); }).code(),
              KXDBError::Code::invalidEnumValue);
}

TEST(SQLiteRowTest, RowsReadFromSQLite) {
    TempDir dir;
    SQLiteConnection db((dir / "rows.sqlite3").string(), false, true, 5000);
    // The cast from a blob keeps the bytes as they are, which puts text that isn't valid UTF-8
    // into column t.
    db.executeScript(
        "CREATE TABLE a (id INTEGER, name TEXT); CREATE TABLE b (id INTEGER, t TEXT, x BLOB);"
        "INSERT INTO a VALUES (1, 'one'); INSERT INTO b VALUES (2, CAST(x'41ff42c3' AS TEXT), x'');");
    // Each table has one row, so the join without a condition gives exactly one. Both tables have
    // an id, which makes the result carry that name twice.
    auto joined = db.queryOne("SELECT a.id, b.id, b.t, b.x FROM a, b");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->columnNames(), (std::vector<std::string>{"id", "id", "t", "x"}));
    // The first id is hidden from lookups by name but can still be reached by position.
    EXPECT_EQ(joined->orderedValues()[0], SQLiteValue(1));
    EXPECT_EQ(joined->int64("id"), 2); // the later column of a name wins in the map
    // Each invalid UTF-8 sequence reads as U+FFFD.
    EXPECT_EQ(joined->text("t"), "A\xEF\xBF\xBD"
                                 "B\xEF\xBF\xBD");
    // SQLite returns a null pointer for a blob of length zero, so the column's type, not the
    // pointer, has to tell it from NULL.
    EXPECT_EQ(joined->blob("x"), SQLiteValue::Blob{});
    // With four columns the valid positions are 0 to 3. The index operator answers NULL for -1, 4
    // and an unknown name, unlike the typed getters, which throw; contains() tells an absent
    // column from a NULL one.
    EXPECT_TRUE((*joined)[-1].isNull());
    EXPECT_TRUE((*joined)[4].isNull());
    EXPECT_TRUE((*joined)["missing"].isNull());
    EXPECT_FALSE(joined->contains("missing"));
    EXPECT_EQ(*joined, *db.queryOne("SELECT a.id, b.id, b.t, b.x FROM a, b"));
}

TEST(SQLiteRowTest, TextsReadFromSQLiteReplaceEachInvalidSequence) {
    TempDir dir;
    SQLiteConnection db((dir / "texts.sqlite3").string(), false, true, 5000);
    // How many of these appear depends on where a sequence breaks off. A valid beginning that is
    // cut short counts once: \xE4\xBC gives one. Bytes that can't begin a valid sequence together
    // count one by one: \xED\xA0\x80, a surrogate, gives three.
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    // Runs of ASCII longer than a word around each case, so that a fault at a word's edge shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain ASCII well beyond eight bytes", "plain ASCII well beyond eight bytes"},
        {"1234567\xC3\xA9 caf\xC3\xA9 \xE4\xBC\x9A\xE8\xAF\x9D \xF0\x9F\x98\x80 tail",
         "1234567\xC3\xA9 caf\xC3\xA9 \xE4\xBC\x9A\xE8\xAF\x9D \xF0\x9F\x98\x80 tail"},
        {"abcdefghi\xFFjklmnopqrs", "abcdefghi" + r + "jklmnopqrs"},
        {"12345678\x80", "12345678" + r},
        {"overlong \xE0\x80 and \xC0\xAF", "overlong " + r + r + " and " + r + r},
        {"surrogate \xED\xA0\x80 end", "surrogate " + r + r + r + " end"},
        {"beyond \xF4\x90\x80\x80 end", "beyond " + r + r + r + r + " end"},
        {"cut \xE4\xBC then more ASCII", "cut " + r + " then more ASCII"},
        {"cut at the end \xF0\x9F\x98", "cut at the end " + r},
        {"\xC3\xA9\xFF\xFF\xC3\xA9", "\xC3\xA9" + r + r + "\xC3\xA9"},
    };
    // The text is bound as a parameter, so its invalid bytes don't pass through the SQL parser. A
    // SELECT without FROM yields one row, which is why the result is dereferenced unchecked.
    for (const auto& [stored, read] : cases)
        EXPECT_EQ(db.queryOne("SELECT ? AS t", {SQLiteValue(stored)})->text("t"), read) << stored;
}
