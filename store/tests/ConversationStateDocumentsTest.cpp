/*
 * Tests the JSON documents kept in kv_doc: one for conversation state and one purge document per
 * machine. They are saved and loaded through the database, merged with copies from elsewhere, and
 * filled from conversation and session rows when something is trashed. Purge acknowledgements then
 * flow the other way, from the machine documents into the conversation state. Times settle
 * conflicts throughout, so the small numbers in the tests are chosen for their order.
 */
#include "store/Sync/ConversationStateDocuments.hpp"

#include "db/Core/KXDBError.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/MachinePurgeError.hpp"
#include "store/tests/StoreDatabase.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using zentrova::db::SQLiteValue;
using Docs = ConversationStateDocuments;
using PurgeEntry = MachinePurgeDoc::Entry;

namespace {

class ConversationStateDocumentsTest : public ::testing::Test {
protected:
    // Dereferences without a check, as state() does, so call them only once the document has been
    // saved; use the load functions to test for absence.
    MachinePurgeDoc purge(const std::string& machine) { return *Docs::loadPurge(machine, t.db); }
    ConvStateDoc state() { return *Docs::loadConversationState(t.db); }

    fixtures::StoreDatabase t;
};

} // namespace

TEST_F(ConversationStateDocumentsTest, SavesStampTheRowAndKeepItsRelayVersion) {
    EXPECT_FALSE(Docs::loadConversationState(t.db));
    ConvStateDoc doc;
    doc.setFlag(ConvStateDoc::FlagKind::pinned, true, "c/1", 5, "d");
    Docs::save(doc, 10, t.db);
    // Stands in for a finished sync: a relay version of 4 and a clean row. The next save must keep
    // the version and the first fetched_ms of 10, but set dirty again and move updated_ms to 20.
    t.db.execute("UPDATE kv_doc SET kv_version = 4, dirty = 0");
    Docs::save(doc, 20, t.db);
    const auto row = t.db.queryOne("SELECT * FROM kv_doc");
    EXPECT_EQ(row->text("key"), "zentrova.convstate.v1");
    EXPECT_EQ(row->int64("kv_version"), 4);
    EXPECT_EQ(row->int64("dirty"), 1);
    EXPECT_EQ(row->int64("fetched_ms"), 10);
    EXPECT_EQ(row->int64("updated_ms"), 20);
    EXPECT_EQ(state(), doc);

    // Unreadable content and no content differ: a value lacking required members throws, while
    // NULL counts as no document.
    t.db.execute("UPDATE kv_doc SET value_json = '{\"v\":1}'");
    EXPECT_ANY_THROW(Docs::loadConversationState(t.db));
    t.db.execute("UPDATE kv_doc SET value_json = NULL");
    EXPECT_FALSE(Docs::loadConversationState(t.db));
}

TEST_F(ConversationStateDocumentsTest, PurgeDocumentsKeepMembersTheyDoNotKnow) {
    // Written by a newer device: a member of the document and one of an entry this version lacks.
    const std::string newer = R"({"v":1,"machineId":"m","entries":{"s":{"agentFlavor":"codex","purgedAt":7,)"
                              R"("nativeBytes":120}},"policy":{"keep":true}})";
    // Saved as raw text so that the unknown members reach the row without passing through the
    // document type first.
    Docs::saveJSON("zentrova.purge.m", newer, 1, t.db);
    MachinePurgeDoc doc = purge("m");
    doc.entries["s"].trashedAt = 3;
    // Takes the document through load, edit, merge and save, since unknown members could be lost
    // at any of these steps.
    Docs::save(doc.merged(MachinePurgeDoc("m")), 2, t.db);

    const auto json = zentrova::platform::json::parse(*Docs::loadJSON("zentrova.purge.m", t.db));
    EXPECT_EQ(json["policy"]["keep"], true);
    EXPECT_EQ(json["entries"]["s"]["nativeBytes"], 120);
    EXPECT_EQ(json["entries"]["s"]["trashedAt"], 3);
    EXPECT_EQ(json["entries"]["s"]["purgedAt"], 7);
    EXPECT_EQ(MachinePurgeDoc("").key(), "zentrova.purge.");

    // A purge time no 64-bit time can hold fails the document rather than reading as "not purged".
    for (const char* bad : {R"({"machineId":"m","entries":{}})", R"({"v":1,"entries":{}})",
                            R"({"v":1,"machineId":"m","entries":{"s":{}}})",
                            R"({"v":1,"machineId":"m","entries":{"s":{"agentFlavor":"x","purgedAt":1e19}}})",
                            R"({"v":1e30,"machineId":"m","entries":{}})"})
        EXPECT_ANY_THROW(MachinePurgeDoc::decodeJSON(bad)) << bad;
    EXPECT_TRUE(MachinePurgeDoc::decodeJSON(R"({"v":1,"machineId":"m","entries":{}})").entries.empty());
}

TEST(MachinePurgeDocTest, MergesEntriesAndRefusesOtherDocuments) {
    MachinePurgeDoc a("m");
    MachinePurgeDoc two("m");
    two.v = 2;
    // A differing version is refused from either side, and so is a document of another machine.
    EXPECT_THROW(a.merged(two), MachinePurgeError);
    EXPECT_THROW(two.merged(a), MachinePurgeError);
    EXPECT_THROW(a.merged(MachinePurgeDoc("n")), MachinePurgeError);

    struct Case {
        PurgeEntry mine, other, expected;
    };
    // The braces fill the entry's members in order: agentFlavor first, trashedAt third, the purge
    // time fifth and its status last. Text in the first two stays with the left side, while times
    // take the larger value, so 5 and 9 give 9.
    const Case cases[] = {
        {{"codex", "here", 5}, {"claude", "there", 9}, {"codex", "here", 9}},
        {{"x", {}, {}, 4}, {"x", {}, 3, 2}, {"x", {}, 3, 4}},
        {{"x", {}, {}, {}, {}, "native kept"}, {"x", {}, {}, {}, 0}, {"x", {}, {}, {}, 0}},
        {{"x", {}, {}, {}, 10, "native kept"},
         {"x", {}, {}, {}, 10, "native unknown"},
         {"x", {}, {}, {}, 10, "native unknown"}},
        {{"x", {}, {}, {}, 10, "native kept"},
         {"x", {}, {}, {}, 9, "native unknown"},
         {"x", {}, {}, {}, 10, "native kept"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mine.merged(c.other), c.expected);

    a.entries["s1"] = {"codex", {}, 1};
    MachinePurgeDoc b("m");
    b.entries["s1"] = {"codex", {}, 4};
    // Known to one side only, so it must be carried over unchanged.
    b.entries["s2"] = {"claude"};
    const auto merged = a.merged(b);
    EXPECT_EQ(merged.entries.at("s1").trashedAt, 4);
    EXPECT_EQ(merged.entries.at("s2"), PurgeEntry{"claude"});
}

TEST_F(ConversationStateDocumentsTest, StagingFilesEverySessionUnderTheConversationsComputer) {
    t.conversation("c", "m", "codex", "primary");
    t.session("s1", "c");
    t.session("s2", "c");
    // Marked deleted, so it gets no purge entry. The primary session does get one although it has
    // no session row, which makes three.
    t.session("gone", "c", true);
    t.conversation("u", "unknown-machine", "claude", "p");

    Docs::stageTrash("c", true, 1000, "dev", t.db);
    const auto trashed = state().entries.at("c").trashedMs;
    ASSERT_EQ(trashed, 1000);
    auto doc = purge("m");
    ASSERT_EQ(doc.entries.size(), 3u);
    for (const char* s : {"primary", "s1", "s2"}) {
        EXPECT_EQ(doc.entries.at(s).trashedAt, trashed) << s;
        EXPECT_EQ(doc.entries.at(s).agentFlavor, "codex");
    }

    // The restore is stamped 1000 + 1 = 1001 rather than 900, and trashedAt stays, so comparing
    // the two times shows which came last.
    Docs::stageTrash("c", false, 900, "dev", t.db); // clock behind: the restore still comes later
    doc = purge("m");
    EXPECT_EQ(doc.entries.at("s1").trashedAt, 1000);
    EXPECT_EQ(doc.entries.at("s1").restoredAt, 1001);

    // With the computer unknown there is no purge document to write, so the trashing is recorded
    // in the state document alone. The two rows are that document and the purge document of m.
    Docs::stageTrash("u", true, 50, "dev", t.db);
    EXPECT_TRUE(state().entries.at("u").isTrashed());
    EXPECT_FALSE(Docs::loadPurge("unknown-machine", t.db));
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM kv_doc"), 2);
}

TEST_F(ConversationStateDocumentsTest, RestagingRaisesTrashTimesAfterTheComputerIsKnown) {
    t.conversation("c", "m", "codex", "p");
    Docs::restageTrashAfterRehome("c", 10, t.db);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM kv_doc"), 0); // not trashed

    t.db.execute("UPDATE conversation SET trashed_ms = 500, purge_after_ms = 900");
    MachinePurgeDoc stored("m");
    // Already later than the conversation's 500, and with another flavor: restaging must neither
    // lower the time nor replace the flavor.
    stored.entries["p"] = {"claude", {}, 800};
    Docs::save(stored, 1, t.db);
    t.session("s", "c");
    // The new entry for s takes its time from trashed_ms, 500, not from the 10 passed in. The
    // state document is not written.
    Docs::restageTrashAfterRehome("c", 10, t.db);
    const auto doc = purge("m");
    EXPECT_EQ(doc.entries.at("p"), (PurgeEntry{"claude", {}, 800}));
    EXPECT_EQ(doc.entries.at("s"), (PurgeEntry{"codex", {}, 500}));
    EXPECT_FALSE(Docs::loadConversationState(t.db));
}

TEST_F(ConversationStateDocumentsTest, AcknowledgementsPurgeOnlyWhenEverySessionIsPurged) {
    t.conversation("c", "m", "codex");
    t.session("s1", "c");
    t.session("s2", "c");
    ConvStateDoc doc;
    doc.setTrashed("c", 1, "d", 0);
    doc.entries["c"].purgedMs = 8;
    // An entry that is not trashed, there to show that acknowledgements leave it alone.
    doc.setFlag(ConvStateDoc::FlagKind::pinned, true, "untrashed", 1, "d");
    const ConvStateDoc before = doc;

    MachinePurgeDoc m("m");
    // Only s1 is acknowledged, at 7. With s2 still open the conversation must stay exactly as it
    // was, including the earlier purgedMs of 8.
    m.entries["s1"] = {"codex", {}, 1, {}, 7};
    Docs::applyAcknowledgements({{"m", m}}, doc, t.db);
    EXPECT_EQ(doc, before);

    // Now both sessions are purged, and the conversation takes the later of 7 and 9. The document
    // is changed in place, and updatedMs does not move.
    m.entries["s2"] = {"codex", {}, 1, {}, 9, "native unknown"};
    Docs::applyAcknowledgements({{"m", m}}, doc, t.db);
    EXPECT_EQ(doc.entries.at("c").purgedMs, 9);
    EXPECT_EQ(doc.entries.at("c").extra.at("native_status"), JSONValue("native kept"));
    EXPECT_EQ(doc.entries.at("c").updatedMs, before.entries.at("c").updatedMs);

    // A deleted session needs its acknowledgement too.
    ConvStateDoc other = before;
    t.session("s3", "c", true);
    Docs::applyAcknowledgements({{"m", m}}, other, t.db);
    EXPECT_EQ(other, before);
}
