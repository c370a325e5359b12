/*
 * Exercises the generic table repository with three small record types, each paired with a table
 * that the fixture creates in a temporary database file. A record supplies its schema, a decoder
 * from a row and a list of stored values, and the repository builds its reads and writes from
 * these. The records differ in which special columns they have, so the tests can show both the
 * normal path and the early exits for tables without revision, soft-delete or non-key columns. One
 * test stands apart and checks how stored values are built and moved, without a database.
 */
#include "db/Core/TableRepository.hpp"

#include "db/KXDB.hpp"
#include "db/tests/AccountDatabase.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

using namespace zentrova::db;
using zentrova::db::testing::errorOf;
using zentrova::testing::TempDir;

namespace {

using Kind = KXDBColumnSchema::Kind;

/// A table with the revision columns and a soft-delete column.
struct Item {
    std::string id;
    std::string name;
    std::optional<std::string> note;
    std::int64_t updatedMs = 0;
    std::int64_t rev = 0;
    std::optional<std::int64_t> deletedMs;
    std::optional<std::string> originDeviceID;
    KXDBStoredValues extra; // pairs written after the regular ones

    static const KXDBTableSchema& table() {
        // For each column the first flag says whether it may be NULL and the second whether the
        // table declares a default: note has both, rev only the second. These entries mirror the
        // CREATE TABLE text for item in SetUp, so change the two together. The schema is a
        // function-local static, built once, which keeps the returned reference valid.
        static const KXDBTableSchema schema{"item",
                                            {{"id", Kind::text, false, false},
                                             {"name", Kind::text, false, false},
                                             {"note", Kind::text, true, true},
                                             {"updated_ms", Kind::integer, false, false},
                                             {"rev", Kind::integer, false, true},
                                             {"deleted_ms", Kind::integer, true, false},
                                             {"origin_device_id", Kind::text, true, false}},
                                            {"id"},
                                            "deleted_ms"};
        return schema;
    }
    static Item fromRow(const SQLiteRow& row) {
        // The initialisers follow the field order of the struct. The extra pairs have no column of
        // their own, so a decoded item has none.
        return Item{row.text("id"),
                    row.text("name"),
                    row.optionalText("note"),
                    row.int64("updated_ms"),
                    row.int64("rev"),
                    row.optionalInt64("deleted_ms"),
                    row.optionalText("origin_device_id"),
                    {}};
    }
    KXDBStoredValues storedValues() const {
        KXDBStoredValues values = {{"id", id},
                                   {"name", name},
                                   {"note", note},
                                   {"updated_ms", updatedMs},
                                   {"rev", rev},
                                   {"deleted_ms", deletedMs},
                                   {"origin_device_id", originDeviceID}};
        // Appending puts a repeated column name after the regular one, which the test of doubly
        // named columns relies on.
        values.insert(values.end(), extra.begin(), extra.end());
        return values;
    }
};

/// A table whose columns are all key columns.
struct Pair {
    std::string a, b;
    static const KXDBTableSchema& table() {
        // With both columns in the key, an update has nothing to set. The closing nullopt means
        // that there is no soft-delete column.
        static const KXDBTableSchema schema{
            "pair",
            {{"a", Kind::text, false, false}, {"b", Kind::text, false, false}},
            {"a", "b"},
            std::nullopt};
        return schema;
    }
    static Pair fromRow(const SQLiteRow& row) { return {row.text("a"), row.text("b")}; }
    KXDBStoredValues storedValues() const { return {{"a", a}, {"b", b}}; }
};

/// A table with a rev but without the device column.
struct Plain {
    std::string id;
    std::int64_t rev = 0;
    std::int64_t updatedMs = 0;
    static const KXDBTableSchema& table() {
        // It has rev and updated_ms but no origin_device_id, which is enough to make a revision
        // update unsupported.
        static const KXDBTableSchema schema{"plain",
                                            {{"id", Kind::text, false, false},
                                             {"rev", Kind::integer, false, true},
                                             {"updated_ms", Kind::integer, false, false}},
                                            {"id"},
                                            std::nullopt};
        return schema;
    }
    static Plain fromRow(const SQLiteRow& row) {
        return {row.text("id"), row.int64("rev"), row.int64("updated_ms")};
    }
    KXDBStoredValues storedValues() const { return {{"id", id}, {"rev", rev}, {"updated_ms", updatedMs}}; }
};

// Checking the concept here makes a record that stops fitting fail at this line instead of deep
// inside the repository templates.
static_assert(KXDBRecord<Item> && KXDBRecord<Pair> && KXDBRecord<Plain>);

class TableRepositoryTest : public ::testing::Test {
protected:
    // Declaration order matters: members are destroyed in reverse, so the repositories go before
    // the database they were built on, and the database before its directory.
    TempDir dir;
    KXDB database{dir / "kx.sqlite3", false, false};
    TableRepository<Item> items{database};
    TableRepository<Pair> pairs{database};
    TableRepository<Plain> plains{database};

    void SetUp() override {
        database.executeScript(
            "CREATE TABLE item (id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL, note TEXT DEFAULT "
            "'preset', "
            "updated_ms INTEGER NOT NULL, rev INTEGER NOT NULL DEFAULT 0, deleted_ms INTEGER, "
            "origin_device_id TEXT);"
            "CREATE TABLE pair (a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY (a, b)) WITHOUT ROWID;"
            "CREATE TABLE plain (id TEXT NOT NULL PRIMARY KEY, rev INTEGER NOT NULL DEFAULT 0, updated_ms "
            "INTEGER);");
    }
    // Sets updatedMs to a fixed 10, so a later stamp such as 200 or 400 is visible, and leaves the
    // optional fields absent.
    Item item(std::string id, std::string name, std::int64_t rev = 0) {
        Item i;
        i.id = std::move(id);
        i.name = std::move(name);
        i.rev = rev;
        i.updatedMs = 10;
        return i;
    }
};

} // namespace

TEST_F(TableRepositoryTest, InsertWritesEveryColumnAndRefusesAnExistingKey) {
    items.insert(item("a", "first"));
    auto stored = items.get("a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "first");
    EXPECT_EQ(stored->note, std::nullopt); // NULL, not the column's default
    auto duplicate = errorOf([&] { items.insert(item("a", "second")); });
    // 19 is SQLITE_CONSTRAINT. The refused insert must leave the first row as it was, which the
    // next line reads back.
    EXPECT_EQ(duplicate.as<KXDBError::Sqlite>()->code, 19);
    EXPECT_EQ(items.get("a")->name, "first");
}

TEST_F(TableRepositoryTest, UpsertReplacesEveryNonKeyColumn) {
    Item first = item("a", "first", 4);
    first.note = "kept?";
    items.upsert(first);
    // The second item has no note and a lower rev, so the row must lose its note and drop from 4
    // to 1. An upsert does not merge with what is stored.
    items.upsert(item("a", "second", 1));
    auto stored = items.get("a");
    EXPECT_EQ(stored->name, "second");
    EXPECT_EQ(stored->note, std::nullopt);
    EXPECT_EQ(stored->rev, 1); // replaced, not raised
    pairs.upsert({"x", "y"});
    EXPECT_NO_THROW(pairs.upsert({"x", "y"})); // all key columns: DO NOTHING
    EXPECT_EQ(pairs.count(), 1);
}

TEST_F(TableRepositoryTest, StoredValuesNamingAColumnTwiceOrNoColumn) {
    Item twice = item("a", "first");
    twice.extra = {{"name", "second"}, {"nonexistent", 1}};
    // For a column named twice the first pair counts, and a pair that names no column is ignored,
    // so the insert succeeds with "first".
    items.insert(twice);
    EXPECT_EQ(items.get("a")->name, "first");
}

TEST(KXDBStoredValuesTest, ValuesAreMovedThroughTheBracedListAndNamesStayViews) {
    // A text past the short-string buffer keeps its storage only when it is moved all the way.
    std::string text(100, 'x');
    // The elements of a std::initializer_list are const, so a plain vector built from a braced
    // list would copy them. Finding the same address in the stored value shows that the text's
    // buffer was handed over instead.
    const char* storage = text.data();
    // Static storage keeps the array alive for as long as any view may point at it. The address
    // check below shows that the name is not copied.
    static constexpr char column[] = "body";
    KXDBStoredValues values = {{column, SQLiteValue(std::move(text))}, {"n", 1}, {"none", std::nullopt}};
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].second.textPayload()->data(), storage);
    EXPECT_EQ(values[0].first.view().data(), column);
    EXPECT_EQ(values[1].second, SQLiteValue(1));
    EXPECT_TRUE(values[2].second.isNull());
    // Copies are ordinary copies: the source keeps its values.
    const KXDBStoredValues copy = values;
    EXPECT_EQ(copy, values);
    EXPECT_EQ(values[0].second.textPayload()->size(), 100u);
    // A name made on the spot would be gone before the values are written.
    static_assert(!std::is_constructible_v<KXDBColumnName, std::string>);
    // A named string is accepted, so the caller has to keep it alive while the stored values are
    // in use.
    static_assert(std::is_constructible_v<KXDBColumnName, const std::string&>);
}

TEST_F(TableRepositoryTest, PlainUpdateReportsWhetherARowChanged) {
    EXPECT_FALSE(pairs.update({"x", "y"})); // no column to set: nothing runs
    // False means that no row has the key. It does not mean that the values were equal, as the
    // update with identical values below shows.
    EXPECT_FALSE(items.update(item("missing", "x")));
    items.insert(item("a", "first"));
    EXPECT_TRUE(items.update(item("a", "first"))); // true even when nothing differs
    EXPECT_TRUE(items.update(item("a", "renamed", 7)));
    EXPECT_EQ(items.get("a")->name, "renamed");
    EXPECT_EQ(items.get("a")->rev, 7); // an ordinary column here
}

TEST_F(TableRepositoryTest, RevisionUpdateIsACompareAndSet) {
    items.insert(item("a", "first", 3));
    // The second argument is the rev the caller last saw. The row is at 3, so expecting 2 changes
    // nothing.
    EXPECT_FALSE(items.update(item("a", "stale", 99), 2));
    EXPECT_EQ(items.get("a")->name, "first");
    EXPECT_TRUE(items.update(item("a", "fresh", 99), 3));
    EXPECT_EQ(items.get("a")->name, "fresh");
    // The new rev is the stored one plus one, 3 + 1 = 4, and the 99 carried by the item is
    // ignored. A second writer that still expects 3 therefore fails on the next line.
    EXPECT_EQ(items.get("a")->rev, 4);
    EXPECT_FALSE(items.update(item("a", "again"), 3));

    EXPECT_EQ(errorOf([&] {
                  // No row "p" exists, so a mere look-up would have answered false. The error
                  // shows that the missing column is noticed first.
                  plains.update({"p", 0, 1}, 0);
              }),
              KXDBError::unsupportedOperation(
                  "plain has no row-revision columns (rev/updated_ms/origin_device_id)"));
}

TEST_F(TableRepositoryTest, ListFiltersOrdersAndPages) {
    for (int i = 0; i < 30; ++i) {
        char id[16];
        // Two padded digits make text order equal number order, so "i02" sorts before "i10".
        std::snprintf(id, sizeof id, "i%02d", i);
        items.insert(item(id, i % 2 ? "odd" : "even"));
    }
    auto ids = [](const std::vector<Item>& list) {
        std::vector<std::string> out;
        for (const auto& i : list)
            out.push_back(i.id);
        return out;
    };
    EXPECT_EQ(items.list(std::nullopt, {SQLOrder::asc("id")}, std::nullopt, 20).size(), 10u);
    // SQLite itself reads a negative LIMIT as no limit, so the repository has to turn -5 into zero
    // rows. A negative offset counts as no offset.
    EXPECT_EQ(items.list(std::nullopt, {}, -5).size(), 0u);
    EXPECT_EQ(items.list(std::nullopt, {}, std::nullopt, -3).size(), 30u);
    // The odd ids run i29, i27, i25 and so on downwards. Skipping one and taking two gives i27 and
    // i25.
    EXPECT_EQ(ids(items.list(SQLPredicate::eq("name", "odd"), {SQLOrder::desc("id")}, 2, 1)),
              (std::vector<std::string>{"i27", "i25"}));
    // A predicate with empty text adds no WHERE and binds none of its values.
    EXPECT_EQ(items.list(SQLPredicate{"", {1, 2, 3}}).size(), 30u);
    EXPECT_EQ(items.count(SQLPredicate::eq("name", "odd")), 15);
    EXPECT_EQ(items.count(SQLPredicate::eq("name", "none")), 0);
    EXPECT_EQ(pairs.count(), 0);
    EXPECT_EQ(items.get("nope"), std::nullopt);
    // Callers' column names are quoted, so a name that is not a column fails instead of running as SQL.
    EXPECT_EQ(errorOf([&] { items.list(std::nullopt, {SQLOrder::asc("id; DROP TABLE item")}); }).code(),
              KXDBError::Code::sqlite);
    // All 30 rows are still there, so the DROP inside the column name did not run.
    EXPECT_EQ(items.count(), 30);
}

TEST_F(TableRepositoryTest, KeysAreGivenInPrimaryKeyOrder) {
    pairs.insert({"x", "y"});
    EXPECT_TRUE(pairs.get("x", "y"));
    EXPECT_FALSE(pairs.get("y", "x"));
    EXPECT_EQ(pairs.primaryKey({"x", "y"}), (std::vector<SQLiteValue>{"x", "y"}));
    // A key with too few values is an error, not a search by its first column.
    EXPECT_EQ(errorOf([&] { pairs.get("x"); }).code(), KXDBError::Code::unsupportedOperation);
    EXPECT_TRUE(pairs.remove("x", "y"));
    EXPECT_FALSE(pairs.remove("x", "y"));
}

TEST_F(TableRepositoryTest, SoftDeleteAndRestoreStampTheRow) {
    items.insert(item("a", "first", 0));
    items.insert(item("b", "second", 0));
    EXPECT_TRUE(items.softDelete(100, "a"));
    EXPECT_TRUE(items.softDelete(200, "a")); // again: new time, rev raised again
    auto deleted = items.get("a");
    EXPECT_EQ(deleted->deletedMs, 200);
    EXPECT_EQ(deleted->updatedMs, 200);
    // Each soft delete adds one to rev, 0 to 1 to 2, even when the row was already deleted.
    EXPECT_EQ(deleted->rev, 2);
    ASSERT_EQ(items.listActive().size(), 1u);
    EXPECT_EQ(items.listActive()[0].id, "b");
    EXPECT_TRUE(items.restore(300, "a"));
    EXPECT_TRUE(items.restore(400, "b")); // not deleted: still changed
    EXPECT_EQ(items.get("a")->deletedMs, std::nullopt);
    // Restoring a live row still stamps it: rev goes from 0 to 1 and the time from 10 to 400.
    EXPECT_EQ(items.get("b")->rev, 1);
    EXPECT_EQ(items.get("b")->updatedMs, 400);
    EXPECT_FALSE(items.softDelete(1, "missing"));
    EXPECT_FALSE(items.restore(1, "missing"));
    pairs.insert({"x", "y"});
    // Without a soft-delete column the call answers false and changes nothing, and listActive
    // returns the table unfiltered.
    EXPECT_FALSE(pairs.softDelete(1, "x", "y"));
    EXPECT_EQ(pairs.listActive().size(), 1u);
}

TEST_F(TableRepositoryTest, RowThatFailsToDecodeFailsTheWholeList) {
    items.insert(item("a", "first"));
    // SQLite keeps text that is no number as text even in an INTEGER column, so the row is stored
    // and only decoding rev fails. The good row "a" is not returned on its own.
    database.execute("INSERT INTO item (id, name, updated_ms, rev) VALUES ('b', 'bad', 1, 'x')");
    EXPECT_EQ(errorOf([&] { items.list(); }), KXDBError::invalidValue("rev", "INTEGER"));
}

TEST_F(TableRepositoryTest, ReadOnlyDatabaseReadsButRefusesWrites) {
    items.insert(item("a", "first"));
    pairs.insert({"x", "y"});
    // A second handle on the same file, opened with the read-only argument set. It sees the rows
    // that the writable handle has already stored.
    KXDB reader(dir / "kx.sqlite3", true, false);
    TableRepository<Item> readItems(reader);
    TableRepository<Pair> readPairs(reader);
    TableRepository<Plain> readPlains(reader);
    EXPECT_EQ(readItems.list().size(), 1u);
    EXPECT_EQ(readItems.count(), 1);
    EXPECT_EQ(errorOf([&] { readItems.insert(item("b", "x")); }), KXDBError::readOnly());
    EXPECT_EQ(errorOf([&] { readItems.softDelete(1, "a"); }), KXDBError::readOnly());
    EXPECT_EQ(errorOf([&] { readItems.remove("a"); }), KXDBError::readOnly());
    // The steps that end an operation early come first.
    EXPECT_FALSE(readPairs.softDelete(1, "x", "y"));
    // An update with no column to set answers false before the read-only check, and the
    // unsupported revision update below likewise reports its own error rather than readOnly.
    EXPECT_FALSE(readPairs.update({"x", "y"}));
    EXPECT_EQ(errorOf([&] {
                  readPlains.update({"p", 0, 1}, 0);
              }).code(),
              KXDBError::Code::unsupportedOperation);
}
