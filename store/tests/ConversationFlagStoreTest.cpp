/*
 * Tests setting pin, archive and hidden flags on conversations, where a change must land in both
 * the conversation_state row and the stored state document. The fixture seeds c1 with session s1,
 * a plain c2 and a tombstoned conversation; tests write through the flag store and read both
 * places back. Times are passed in or come from a fixed clock, so expected stamps are exact. Steps
 * inside a test build on one another: a later stamp or rev depends on the calls before it.
 */
#include "store/Conversations/ConversationFlagStore.hpp"

#include "db/KXDB.hpp"
#include "store/Sync/ConversationStateDocuments.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::store;
using Kind = ConvStateDoc::FlagKind;
using Reason = db::ConversationStateArchiveReason;

namespace {

struct FlagFixture : ::testing::Test {
    fixtures::StoreDatabase store;
    // Takes store.db, so store must stay declared above it: members are initialised in declaration
    // order.
    ConversationFlagStore flags{store.db, "device-a", [] { return std::int64_t{1'000}; }};

    FlagFixture() {
        store.conversation("c1", "m1", "claude", "s1");
        store.session("s1", "c1");
        store.db.execute(
            "INSERT INTO conversation_alias (kind, value, conversation_id, source, created_ms) VALUES "
            "('session', 's1', 'c1', 'server', 1)");
        store.conversation("c2", "m1", "claude");
        store.conversation("gone", "m1", "claude");
        store.db.execute(
            "UPDATE conversation SET lifecycle = 'tombstone', deleted_ms = 2 WHERE conversation_id = 'gone'");
    }
    // A missing document reads as an empty one, so tests assert that the entry exists before
    // reading its flags.
    ConvStateDoc document() {
        return ConversationStateDocuments::loadConversationState(store.db).value_or(ConvStateDoc{});
    }
    // The column name is joined into the SQL because a bound parameter cannot stand for a column;
    // the id is bound.
    std::int64_t column(const std::string& name, const std::string& id = "c1") {
        return store.count("SELECT " + name + " FROM conversation_state WHERE conversation_id = ?", {id});
    }
};

} // namespace

TEST_F(FlagFixture, PinWritesRowAndDocumentOnceAndLaterThanTheDocument) {
    // The document already knows a later pin from another device: the change goes after it.
    auto seeded = ConvStateDoc{};
    seeded.setFlag(Kind::pinned, false, "c1", 4'999, "device-b");
    ConversationStateDocuments::save(seeded, 4'999, store.db);

    // The time passed in is behind the document, so the stamp is 4'999 + 1 = 5'000, while
    // created_ms keeps 3'000. The unknown and tombstoned ids are dropped, and the second c1 is no
    // change because the first already pinned it.
    EXPECT_EQ(flags.set(Kind::pinned, true, {"missing", "gone", "c1", "c1"}, Reason::user, 3'000),
              (std::vector<std::string>{"c1"}));
    EXPECT_EQ(column("pinned"), 1);
    EXPECT_EQ(column("pinned_at_ms"), 5'000);
    EXPECT_EQ(column("updated_ms"), 5'000);
    EXPECT_EQ(column("created_ms"), 3'000);
    EXPECT_EQ(column("rev"), 1);
    auto stored = document();
    auto entry = stored.entry("c1");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->flags.pinned);
    EXPECT_EQ(entry->flags.pinnedAtMs, 5'000);
    EXPECT_EQ(entry->originDeviceID, "device-a");

    // Already pinned: nothing is written; forced, the row and the entry are stamped again.
    EXPECT_TRUE(flags.set(Kind::pinned, true, {"c1"}, Reason::user, 3'000).empty());
    EXPECT_EQ(column("rev"), 1);
    // Forcing writes the duplicate too: stamps 5'001 and 5'002 take rev from 1 to 3.
    EXPECT_EQ(flags.set(Kind::pinned, true, {"c1", "c1"}, Reason::user, 3'000, true),
              (std::vector<std::string>{"c1", "c1"}));
    EXPECT_EQ(column("rev"), 3);
    EXPECT_EQ(column("pinned_at_ms"), 5'002);
}

TEST_F(FlagFixture, ArchiveReasonsAndUnarchive) {
    flags.set(Kind::archived, true, {"c1"}, Reason::user, 2'000);
    EXPECT_EQ(
        store.db.scalarText("SELECT archive_reason FROM conversation_state WHERE conversation_id = 'c1'"),
        "user");
    // The other reason is a change and moves the archive time.
    EXPECT_EQ(flags.set(Kind::archived, true, {"c1"}, Reason::automatic, 3'000).size(), 1u);
    EXPECT_EQ(
        store.db.scalarText("SELECT archive_reason FROM conversation_state WHERE conversation_id = 'c1'"),
        "auto");
    EXPECT_EQ(column("archived_at_ms"), 3'000);
    // Unarchiving clears the document's reason but leaves the archive time at 3'000; the moment of
    // the change, 4'000, is kept apart in archiveChangedAtMs.
    flags.set(Kind::archived, false, {"c1"}, Reason::user, 4'000);
    EXPECT_EQ(column("archived"), 0);
    EXPECT_EQ(column("archived_at_ms"), 3'000);
    auto stored = document();
    auto entry = stored.entry("c1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->flags.archivedAtMs, 3'000);
    EXPECT_EQ(entry->flags.archiveChangedAtMs, 4'000);
    EXPECT_FALSE(entry->flags.archiveReason.has_value());
}

TEST_F(FlagFixture, LegacyIdsSetsAndProjection) {
    // Both s1 ids lead to c1, reported once, and x comes back unresolved. flagSets answers with
    // the session id s1, not c1.
    auto result = flags.setLegacy(Kind::hidden, true, {"s1", "s1", "x"});
    EXPECT_EQ(result.changed, (std::vector<std::string>{"c1"}));
    EXPECT_EQ(result.unresolved, (std::vector<std::string>{"x"}));
    EXPECT_EQ(flags.resolveConversationID("c2"), "c2");
    EXPECT_EQ(flags.flagSets(), (ConversationFlagSets{.hidden = {"s1"}}));

    ConvStateDoc incoming;
    incoming.setFlag(Kind::archived, true, "c2", 7'000, "device-b");
    // Without a reason the projected row falls back to "user". No conversation matches
    // "elsewhere", so the count is 1, and a repeat finds nothing to change.
    incoming.entries["c2"].flags.archiveReason.reset();
    incoming.setFlag(Kind::pinned, true, "elsewhere", 7'000, "device-b");
    EXPECT_EQ(flags.project(incoming), 1);
    EXPECT_EQ(
        store.db.scalarText("SELECT archive_reason FROM conversation_state WHERE conversation_id = 'c2'"),
        "user");
    EXPECT_EQ(column("archived_at_ms", "c2"), 7'000);
    EXPECT_EQ(flags.project(incoming), 0);
    EXPECT_EQ(flags.project(ConvStateDoc{}), 0);
}
