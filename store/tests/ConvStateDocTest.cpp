/*
 * Checks the synced conversation state document: its setters, its merge and its JSON forms.
 * Setters move times strictly forward, even when a clock runs behind, because merging compares
 * those times to decide which side wins. Merging works on separate groups of fields, so one result
 * can mix both sides. The codec tests then require that a document is either read whole or
 * refused, and that unknown entry members survive a round trip. The last test converts an earlier
 * layout into the same document type.
 */
#include "store/Sync/ConvStateDoc.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"
#include "store/Sync/ConvStateDocImport.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace zentrova::store;
using zentrova::kit::UsageSnapshotCodecError;
using Kind = ConvStateDoc::FlagKind;

namespace {

// Returns the codec error thrown by the call so that its value can be compared. An exception of
// another type passes through and fails the test by itself.
UsageSnapshotCodecError convCodecError(const std::function<void()>& run) {
    try {
        run();
    } catch (const UsageSnapshotCodecError& e) {
        return e;
    }
    // ADD_FAILURE does not stop the function, so a value must still be returned. The one chosen
    // differs from the schema errors the callers expect.
    ADD_FAILURE() << "no codec error";
    return UsageSnapshotCodecError::invalidBase64();
}

} // namespace

// A flag's new time is the larger of the given time and its previous time plus one. Otherwise a
// change made on a slow clock would lose to the older state in a merge.
TEST(ConvStateDocTest, FlagTimesOnlyGrowWhenTheClockRunsBehind) {
    ConvStateDoc doc;
    struct Case {
        Kind kind;
        std::int64_t first, second, stored;
    };
    // After a first change at 100, a second at 50, 100 or 7 is stored as 101, while 300 is already
    // later and is kept as given.
    for (const Case c : {Case{Kind::archived, 100, 50, 101}, Case{Kind::pinned, 100, 100, 101},
                         Case{Kind::hidden, 100, 300, 300}, Case{Kind::unread, 100, 7, 101}}) {
        // Using the kind's name as the id gives each case its own entry, and the checks after the
        // loop look up the one called "archived".
        const std::string id = std::string(ConvStateDoc::text(c.kind));
        EXPECT_EQ(doc.setFlag(c.kind, true, id, c.first, "d1"), c.first);
        EXPECT_EQ(doc.setFlag(c.kind, false, id, c.second, "d2"), c.stored) << id;
        // The entry's own update time has to move forward along with the flag, since entries are
        // merged by it.
        EXPECT_GE(doc.entry(id)->updatedMs, 101) << id;
        EXPECT_EQ(doc.entry(id)->originDeviceID, "d2");
        EXPECT_EQ(doc.entry(id)->flags.originDeviceID, "d2");
    }
    // Unarchive keeps the archive time and drops the reason; archive without a reason says "user".
    const auto& f = doc.entry("archived")->flags;
    EXPECT_FALSE(f.archived);
    EXPECT_EQ(f.archivedAtMs, 100);
    EXPECT_EQ(f.archiveChangedAtMs, 101);
    EXPECT_FALSE(f.archiveReason);
    doc.setFlag(Kind::archived, true, "x", 5, "d");
    EXPECT_EQ(doc.entry("x")->flags.archiveReason, "user");
    doc.setFlag(Kind::archived, true, "y", 5, "d", "auto");
    EXPECT_EQ(doc.entry("y")->flags.archiveReason, "auto");
    EXPECT_EQ(ConvStateDoc::flagKind("pinned"), Kind::pinned);
    // Flag names are matched by exact case, and an unknown one gives no kind.
    EXPECT_FALSE(ConvStateDoc::flagKind("Pinned"));
}

// Trash and restore times are kept in the order of the calls, because isTrashed depends on which
// of the two is later. A purge time on the entry ends further changes.
TEST(ConvStateDocTest, TrashAndRestoreStayOrderedAndPurgedEntriesAreFinal) {
    ConvStateDoc doc;
    doc.setRestored("c", 500, "d");
    doc.setTrashed("c", 400, "d", -5);
    const auto* e = doc.entry("c");
    // 400 lies before the restore at 500, so the trash time becomes 501. Stored as 400, the entry
    // would still count as restored.
    EXPECT_EQ(e->trashedMs, 501);
    EXPECT_EQ(e->purgeAfterMs, 501); // a negative retention counts as none
    EXPECT_TRUE(e->isTrashed());
    EXPECT_EQ(doc.trashedIDs(), std::vector<std::string>{"c"});

    doc.setRestored("c", 10, "d");
    // 10 is raised to 502, one past the trash time. The trash time itself stays as a record, while
    // the planned purge is dropped so that a restored conversation cannot come due.
    EXPECT_EQ(doc.entry("c")->restoredMs, 502);
    EXPECT_FALSE(doc.entry("c")->purgeAfterMs);
    EXPECT_EQ(doc.entry("c")->trashedMs, 501);
    EXPECT_FALSE(doc.entry("c")->isTrashed());

    doc.entries["c"].purgedMs = 900;
    // Comparing whole documents also catches a refused call that still touched the update time or
    // the device.
    const ConvStateDoc before = doc;
    doc.setTrashed("c", 1000, "d", 10);
    doc.setRestored("c", 1000, "d");
    EXPECT_EQ(doc, before);
}

// Sums stop at the largest 64-bit value. A wrapped purge time would turn negative and make the
// conversation due at once.
TEST(ConvStateDocTest, TimesAtTheTopOfTheRangeDoNotWrap) {
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    ConvStateDoc doc;
    doc.setTrashed("c", top - 10, "d", ConvStateDoc::trashRetentionMs);
    EXPECT_EQ(doc.entry("c")->purgeAfterMs, top);
    doc.setRestored("c", 0, "d");
    // Here one more than the trash time still fits: top - 10 + 1 is top - 9.
    EXPECT_EQ(doc.entry("c")->restoredMs, top - 9);
    doc.entries["c"].updatedMs = top;
    doc.setFlag(Kind::pinned, true, "c", 1, "d");
    EXPECT_EQ(doc.entry("c")->updatedMs, top);
    // A flag already at the top cannot grow further, so the new change gets the same time instead
    // of a larger one.
    doc.entries["c"].flags.unreadAtMs = top;
    EXPECT_EQ(doc.setFlag(Kind::unread, true, "c", 1, "d"), top);
}

// Purge times are 60 for "z", 110 for "a" and "b", and 1,100 for "late". The restored entry has
// lost its purge time and is not listed.
TEST(ConvStateDocTest, DueListsTrashedEntriesByPurgeTimeThenID) {
    ConvStateDoc doc;
    doc.setTrashed("b", 100, "d", 10);
    doc.setTrashed("a", 100, "d", 10);
    doc.setTrashed("z", 50, "d", 10);
    doc.setTrashed("late", 100, "d", 1000);
    doc.setTrashed("restored", 10, "d", 0);
    doc.setRestored("restored", 20, "d");
    // The limit is inclusive, so 110 includes "a" and "b". They tie and come out in id order
    // although "b" was trashed first.
    EXPECT_EQ(doc.due(110), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_EQ(doc.due(59), std::vector<std::string>());
    EXPECT_EQ(doc.due(60), std::vector<std::string>{"z"});
}

// Archive, pin, hide and unread each carry their own version, so one device's pin can be kept
// together with another device's archive change.
TEST(ConvStateDocTest, FlagGroupsMergeOneByOne) {
    ConversationFlags local;
    local.pinned = true;
    local.pinnedAtMs = 10;
    local.hidden = true;
    local.hiddenAtMs = 30;
    local.unread = true;
    local.unreadAtMs = 5;
    local.originDeviceID = "a";
    ConversationFlags other;
    other.archived = true;
    other.archiveChangedAtMs = 20;
    other.pinned = false;
    other.pinnedAtMs = 20;
    other.hiddenAtMs = 30; // equal version: device "b" sorts later and wins
    other.unreadAtMs = 4;
    other.originDeviceID = "b";

    // Archive goes to other (20 against 0), pin to other (20 against 10) and unread to local (5
    // against 4).
    const auto m = ConvStateDoc::merge(local, other);
    EXPECT_TRUE(m.archived);
    EXPECT_EQ(m.archivedAtMs, 20); // no archive time: the change time stands for it
    EXPECT_EQ(m.archiveReason, "user");
    EXPECT_FALSE(m.pinned);
    EXPECT_FALSE(m.hidden);
    EXPECT_TRUE(m.unread);
    // Local's device id is kept even though other won three of the four groups.
    EXPECT_EQ(m.originDeviceID, "a");

    // Equal versions and devices: local keeps every group. Neither archived: the later archive time.
    ConversationFlags same = local;
    same.pinned = false;
    same.archivedAtMs = 99;
    local.archivedAtMs = 7;
    // With equal versions and devices the pin stays true as local has it, while the archive time
    // is the larger of 7 and 99.
    const auto kept = ConvStateDoc::merge(local, same);
    EXPECT_TRUE(kept.pinned);
    EXPECT_EQ(kept.archivedAtMs, 99);
}

// The later update wins an entry, but trash, purge and extra members have rules of their own, so
// the loser can still contribute to the result.
TEST(ConvStateDocTest, EntriesMergeByPrecedenceAndTrashTimes) {
    ConvStateDoc local;
    local.setTrashed("c", 100, "a", 50);
    local.entries["c"].extra["native_status"] = "local";
    local.entries["c"].extra["k"] = 1;
    ConvStateDoc other;
    other.setTrashed("c", 100, "b", 80);
    // The restore at 300 makes this the later entry and outranks the trash at 100 on both sides,
    // so neither purge time, 150 or 180, survives the merge.
    other.setRestored("c", 300, "b");
    other.entries["c"].extra["k"] = 2;
    other.setFlag(Kind::pinned, true, "only-other", 1, "b");

    const ConvStateDoc merged = local.merged(other);
    const auto& e = merged.entries.at("c");
    EXPECT_EQ(e.originDeviceID, "b"); // later update wins the entry
    EXPECT_FALSE(e.isTrashed());
    EXPECT_FALSE(e.purgeAfterMs);
    // Extra members are joined by key: the winner's value is used where both have one, and a key
    // found on one side is kept.
    EXPECT_EQ(e.extra.at("k"), JSONValue(2));
    EXPECT_EQ(e.extra.at("native_status"), JSONValue("local"));
    // An entry known to one side is carried over unchanged.
    EXPECT_EQ(merged.entries.at("only-other"), other.entries.at("only-other"));

    // Full tie: local fields stay. Merging with itself changes nothing.
    ConvStateDoc tie = local;
    tie.entries["c"].extra["k"] = 3;
    EXPECT_EQ(local.merged(tie).entries.at("c").extra.at("k"), JSONValue(1));
    EXPECT_EQ(merged.merged(merged), merged);

    // The later trash brings its purge time; a later purge brings its native status.
    ConvStateDoc later;
    later.setTrashed("c", 200, "a", 80);
    later.entries["c"].purgedMs = 400;
    later.entries["c"].extra["native_status"] = "remote";
    const auto p = local.merged(later).entries.at("c");
    EXPECT_EQ(p.purgedMs, 400);
    EXPECT_FALSE(p.purgeAfterMs); // the winner is purged
    EXPECT_EQ(p.extra.at("native_status"), JSONValue("remote"));
    ConvStateDoc retrashed;
    retrashed.setTrashed("c", 200, "0", 5);
    // Lowering the update time makes this side lose the entry. Its trash at 200 is still later
    // than local's 100, so its purge time of 200 + 5 is the one kept.
    retrashed.entries["c"].updatedMs = 1;
    EXPECT_EQ(local.merged(retrashed).entries.at("c").purgeAfterMs, 205);
}

// Unknown members are kept directly inside an entry, as "zz" is. Those at the top level or inside
// flags, here "top" and "later", are lost on reading.
TEST(ConvStateDocTest, JsonKeepsUnknownEntryKeysAndDropsOthers) {
    const std::string json =
        R"({"v":1,"top":true,"entries":{"c/1":{"flags":{"archived":false,"archiveChangedAtMs":0,"pinned":true,)"
        R"("pinnedAtMs":4,"hidden":false,"unread":false,"unreadAtMs":0,"later":1},"zz":{"n":[1,2.5,null]},)"
        R"("trashed_ms":9}}})";
    const ConvStateDoc doc = ConvStateDocCodec::parse(json);
    const auto& e = doc.entries.at("c/1");
    // A missing update time or device id reads as 0 or empty instead of failing, unlike a missing
    // member of flags.
    EXPECT_EQ(e.updatedMs, 0);
    EXPECT_EQ(e.originDeviceID, "");
    EXPECT_EQ(e.trashedMs, 9);
    EXPECT_EQ(e.extra.at("zz"),
              JSONValue(JSONValue::Object{
                  {"n", JSONValue(JSONValue::Array{JSONValue(1), JSONValue(2.5), JSONValue()})}}));
    // This form sorts keys at each level and leaves "/" unescaped. Times that are not set are
    // omitted, while update time and device id are written even at their defaults.
    EXPECT_EQ(
        ConvStateDocCodec::encodeJSON(doc),
        R"({"entries":{"c/1":{"flags":{"archiveChangedAtMs":0,"archived":false,"hidden":false,"pinned":true,)"
        R"("pinnedAtMs":4,"unread":false,"unreadAtMs":0},"origin_device_id":"","trashed_ms":9,"updated_ms":0,)"
        R"("zz":{"n":[1,2.5,null]}}},"v":1})");
    // The stored form: known keys first, unknown after, "/" escaped; it reads back the same.
    const std::string stored = ConvStateDocCodec::encodeStoredJSON(doc);
    EXPECT_NE(stored.find(R"("c\/1":{"flags")"), std::string::npos) << stored;
    EXPECT_LT(stored.find("origin_device_id"), stored.find("zz"));
    EXPECT_EQ(ConvStateDocCodec::decodeJSON(stored), doc);
}

// One bad value refuses the document as a whole, so a partly read state cannot go on to be merged
// or saved.
TEST(ConvStateDocTest, MalformedDocumentsFailWhole) {
    // In turn: no entries, no version, a time given as text, incomplete flags, a fractional time,
    // a root that is not an object, and cut-off text.
    for (const char* json :
         {R"({"v":1})", R"({"entries":{}})", R"({"v":1,"entries":{"c":{"updated_ms":"1"}}})",
          R"({"v":1,"entries":{"c":{"flags":{"archived":false}}}})",
          R"({"v":1,"entries":{"c":{"trashed_ms":1.5}}})", "[1]", "{"})
        EXPECT_ANY_THROW(ConvStateDocCodec::decodeJSON(json)) << json;
    // A number a signed 64-bit time cannot hold fails the whole reading too: read as absent, a purge
    // time of 1e19 would bring a purged conversation back, and a version of 1e30 would pass as 1.
    const std::string flags = R"("archived":false,"archiveChangedAtMs":0,"pinned":false,"hidden":false,)"
                              R"("unread":false,"unreadAtMs":0)";
    for (const std::string& json : {
             // The largest signed 64-bit value is 9,223,372,036,854,775,807. The cases exceed it
             // in plain and exponent form, in the version, entry times and flag times, and one
             // falls just below the minimum.
             std::string(R"({"v":1,"entries":{"c":{"purged_ms":1e19}}})"),
             std::string(R"({"v":1e30,"entries":{}})"),
             std::string(R"({"v":9223372036854775808,"entries":{}})"),
             std::string(R"({"v":1,"entries":{"c":{"updated_ms":18446744073709551615}}})"),
             std::string(R"({"v":1,"entries":{"c":{"trashed_ms":-9223372036854775809}}})"),
             std::string(R"({"v":1,"entries":{"c":{"flags":{)") + flags + R"(,"pinnedAtMs":9.3e18}}}})",
             std::string(R"({"v":1,"entries":{"c":{"flags":{"archived":false,"archiveChangedAtMs":1e300,)"
                         R"("pinned":false,"hidden":false,"unread":false,"unreadAtMs":0}}}})"),
         }) {
        // The error code is checked as well as the type, which EXPECT_THROW alone would not do.
        try {
            ConvStateDocCodec::decodeJSON(json);
            ADD_FAILURE() << "read: " << json;
        } catch (const zentrova::platform::JsonError& e) {
            EXPECT_EQ(e.code, zentrova::platform::JsonError::Code::invalidValue) << json;
        }
    }
    // Null flags are the defaults; whole numbers up to the ends of the range read as they are.
    const auto doc = ConvStateDocCodec::decodeJSON(
        R"({"v":1.0,"entries":{"c":{"flags":null,"purged_ms":9223372036854775807,"trashed_ms":-9223372036854775808,)"
        R"("restored_ms":9.2e18}}})");
    // Fields left untouched here must equal what the codec fills in, which also proves that null
    // flags become the defaults.
    ConvStateEntry expected;
    expected.purgedMs = std::numeric_limits<std::int64_t>::max();
    expected.trashedMs = std::numeric_limits<std::int64_t>::min();
    // 9.2e18 is a whole number below the limit, so exponent notation is accepted and gives this
    // exact integer.
    expected.restoredMs = 9'200'000'000'000'000'000;
    EXPECT_EQ(doc.entries.at("c"), expected);
    EXPECT_EQ(doc.v, 1);
    // An unsupported version raises a codec error carrying the number found, which tells it apart
    // from malformed JSON.
    EXPECT_EQ(convCodecError([] { ConvStateDocCodec::parse(R"({"v":3,"entries":{}})"); }),
              UsageSnapshotCodecError::unsupportedSchema(3));
}

// The earlier form maps each id under "states" straight to its flags. Conversion puts them into an
// entry and leaves the remaining fields at their defaults.
TEST(ConvStateDocTest, ImportReadsTheEarlierLocalForm) {
    const auto doc = ConvStateDocImport::convert(std::string_view(
        R"({"v":1,"states":{"c":{"archived":true,"archiveChangedAtMs":3,"archiveReason":"auto","pinned":false,)"
        R"("hidden":false,"unread":true,"unreadAtMs":2}}})"));
    ASSERT_EQ(doc.entries.size(), 1u);
    const auto& e = doc.entries.at("c");
    EXPECT_TRUE(e.flags.archived);
    EXPECT_EQ(e.flags.archiveReason, "auto");
    EXPECT_EQ(e.updatedMs, 0);
    EXPECT_FALSE(e.trashedMs);

    // A version 1 document that already uses "entries" is accepted here too.
    EXPECT_EQ(ConvStateDocImport::convert(std::string_view(R"({"v":1,"entries":{}})")), ConvStateDoc{});
    EXPECT_EQ(convCodecError([] { ConvStateDocImport::convert(std::string_view(R"({"v":2,"states":{}})")); }),
              UsageSnapshotCodecError::unsupportedSchema(2));
    // The version is checked for both layouts, so neither "states" nor "entries" lets an
    // unsupported number through.
    EXPECT_EQ(
        convCodecError([] { ConvStateDocImport::convert(std::string_view(R"({"v":3,"entries":{}})")); }),
        UsageSnapshotCodecError::unsupportedSchema(3));
    EXPECT_ANY_THROW(ConvStateDocImport::convert(std::string_view("not json")));
}
