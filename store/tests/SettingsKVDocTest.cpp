/*
 * Checks the account settings document, from its JSON text to its conflict rule, and the coalescer
 * that spaces out writes. In memory an entry holds its value as JSON text; encoding embeds that
 * value in the document and decoding prints it back to text. Unknown top-level members ride along
 * in extraTopLevel so that a write does not drop them. Merging asks remoteWins() about keys both
 * sides hold. The coalescer takes the current time as an argument, so its test needs no waiting.
 */
#include "store/Settings/SettingsKVDoc.hpp"

#include "store/Settings/SettingsKVDocError.hpp"
#include "store/Settings/SettingsSyncCoalescer.hpp"

#include <gtest/gtest.h>

using namespace zentrova::store;
using Entry = SettingsKVDoc::Entry;

namespace {

// Encodes at the full limit, which the size test pins at 65536 bytes. Going over it throws
// SettingsKVDocError.
std::string encode(const SettingsKVDoc& doc) {
    return doc.encoded(SettingsKVDoc::maxBytes);
}

} // namespace

TEST(SettingsKVDocTest, EncodingWritesValuesSortedWithSlashesEscaped) {
    SettingsKVDoc doc;
    doc.settings["b.text"] = Entry{"\"a/b\"", 5, "dev-1"};
    doc.settings["a.bare"] = Entry{"12", 3, std::nullopt};
    doc.settings["c.bad"] = Entry{"abc", 4, std::nullopt};
    doc.settings["d.object"] = Entry{"{\"z\":1,\"a\":true}", 6, std::nullopt};
    // "v" and "settings" belong to the encoder: the 9 and the "no" put here are ignored, and the
    // output has "v":1 and the real entries.
    doc.extraTopLevel["v"] = SettingJSONValue(9);
    doc.extraTopLevel["settings"] = SettingJSONValue("no");
    doc.extraTopLevel["extra"] = SettingJSONValue(SettingJSONValue::Array{"x"});
    EXPECT_EQ(encode(doc), "{\"extra\":[\"x\"],\"settings\":{\"a.bare\":{\"updated_ms\":3,\"value\":12},"
                           "\"b.text\":{\"origin_device_id\":\"dev-1\",\"updated_ms\":5,\"value\":\"a\\/b\"},"
                           "\"c.bad\":{\"updated_ms\":4,\"value\":\"abc\"},"
                           "\"d.object\":{\"updated_ms\":6,\"value\":{\"a\":true,\"z\":1}}},\"v\":1}");

    // What is not JSON travels as a string and reads back as that string's JSON text.
    auto back = SettingsKVDoc::decode(encode(doc));
    EXPECT_EQ(back.settings["c.bad"].valueJSON, "\"abc\"");
    EXPECT_EQ(back.settings["a.bare"].valueJSON, "12");
    // The text went in as "a/b" and comes back with the slash escaped. It is the same JSON string
    // but not the same bytes, so comparing valueJSON as text can differ after a round trip.
    EXPECT_EQ(back.settings["b.text"].valueJSON, "\"a\\/b\"");
    EXPECT_EQ(back.settings["b.text"].originDeviceID, "dev-1");
    // Just "extra" is left, because decoding does not count "v" and "settings" as extras.
    EXPECT_EQ(back.extraTopLevel.size(), 1u);
    EXPECT_EQ(back.extraTopLevel["extra"], SettingJSONValue(SettingJSONValue::Array{"x"}));
}

TEST(SettingsKVDocTest, TheLimitAdmitsExactlyItsSize) {
    SettingsKVDoc doc;
    doc.settings["k"] = Entry{"\"\"", 1, std::nullopt};
    // The size with an empty string value is the fixed cost. Each x adds one byte, so 65536 -
    // overhead of them land exactly on the limit and one more goes over.
    const std::size_t overhead = encode(doc).size();
    doc.settings["k"].valueJSON = "\"" + std::string(65536 - overhead, 'x') + "\"";
    EXPECT_EQ(encode(doc).size(), 65536u);
    doc.settings["k"].valueJSON = "\"" + std::string(65537 - overhead, 'x') + "\"";
    try {
        encode(doc);
        FAIL() << "no error";
    } catch (const SettingsKVDocError& e) {
        EXPECT_EQ(e.code, SettingsKVDocError::Code::tooLarge);
        EXPECT_EQ(e.size, 65537);
        EXPECT_EQ(e.limit, 65536);
    }
}

TEST(SettingsKVDocTest, DecodingIsTolerant) {
    struct Case {
        std::optional<std::string> bytes;
        std::size_t entries;
    };
    // Absent bytes, empty text, broken JSON and JSON that is not an object all read as an empty
    // document instead of failing.
    const Case empties[] = {{std::nullopt, 0}, {"", 0}, {"nope", 0}, {"[1]", 0}, {"12", 0}};
    for (const auto& c : empties)
        EXPECT_EQ(SettingsKVDoc::decode(c.bytes), SettingsKVDoc{}) << c.bytes.value_or("<absent>");

    // No wrapper: object members are entries; others, "v" among them, are skipped.
    auto old = SettingsKVDoc::decode(std::string(R"({"v":1,"a":{"value":true,"updated_ms":7},"b":3})"));
    // The size is checked before the lookup because settings[...] adds a missing key.
    ASSERT_EQ(old.settings.size(), 1u);
    EXPECT_EQ(old.settings["a"], (Entry{"true", 7, std::nullopt}));
    EXPECT_TRUE(old.extraTopLevel.empty());
    // A "settings" that is no object is read the same way.
    auto flat = SettingsKVDoc::decode(std::string(R"({"settings":5,"a":{"value":1}})"));
    EXPECT_EQ(flat.settings.size(), 1u);

    auto doc = SettingsKVDoc::decode(std::string(R"({"v":7,"x":{"q":1},"settings":{
        "missing_time":{"value":"t"},
        "string_time":{"value":1,"updated_ms":"5"},
        "real_time":{"value":1,"updated_ms":12.9},
        "huge_time":{"value":1,"updated_ms":1e300},
        "no_value":{"updated_ms":1},
        "not_object":3,
        "origin_number":{"value":null,"updated_ms":2,"origin_device_id":4}}})"));
    // Seven members go in and five come out: no_value lacks a value and not_object is a number, so
    // both are dropped. A bad time or origin does not cost the entry its place.
    EXPECT_EQ(doc.settings.size(), 5u);
    EXPECT_EQ(doc.settings["missing_time"], (Entry{"\"t\"", 0, std::nullopt}));
    // A time that is missing, a string or too large for 64 bits reads as 0, which loses to any
    // positive time in a merge. A fraction is cut off, so 12.9 gives 12.
    EXPECT_EQ(doc.settings["string_time"].updatedMs, 0);
    EXPECT_EQ(doc.settings["real_time"].updatedMs, 12);
    EXPECT_EQ(doc.settings["huge_time"].updatedMs, 0);
    EXPECT_EQ(doc.settings["origin_number"], (Entry{"null", 2, std::nullopt}));
    // "x" is kept as an extra, "v" is not.
    EXPECT_EQ(doc.extraTopLevel.size(), 1u);
}

TEST(SettingsKVDocTest, KeptMembersAreWrittenBackAsTheyWereRead) {
    // Another device's members are not the setting table's: a whole float stays a float, and every
    // document reads back equal to itself after one write.
    struct Case {
        const char* member;
        const char* written;
    };
    // The number type must survive even if the spelling does not: 1e3 comes back as 1000.0, still
    // a float, while 1 stays an integer.
    const Case cases[] = {
        {"1.0", "1.0"},
        {"-0.0", "-0.0"},
        {"1", "1"},
        {"1e3", "1000.0"},
        {"[2.0,{\"a\":3}]", "[2.0,{\"a\":3}]"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"settings":{},"":)") + c.member + "}";
        const auto doc = SettingsKVDoc::decode(text);
        const auto written = encode(doc);
        EXPECT_EQ(written, std::string(R"({"":)") + c.written + R"(,"settings":{},"v":1})") << c.member;
        // The written text gained a "v" that the input lacked, yet the documents are equal, since
        // "v" is not kept on reading.
        EXPECT_EQ(SettingsKVDoc::decode(written), doc) << c.member;
    }
    // Values of entries keep the setting table's form: a whole real is written as its digits.
    const auto entry = SettingsKVDoc::decode(std::string(R"({"settings":{"k":{"value":2.0}}})"));
    EXPECT_EQ(entry.settings.at("k").valueJSON, "2");
}

TEST(SettingsKVDocTest, RemoteWinsByTimeThenByTheLargerOrigin) {
    struct Case {
        Entry remote;
        Entry local;
        bool wins;
    };
    // An absent origin ranks as an empty one, so it loses to "a" and ties with "". A full tie
    // stays local, which means that merging the same entry again changes nothing. The rows with
    // "a" and "b" at time 10 mirror each other, so both devices settle on "b".
    const Case cases[] = {
        {{"1", 10, std::nullopt}, {"2", 9, "z"}, true},
        {{"1", 9, "z"}, {"2", 10, std::nullopt}, false},
        {{"1", 10, "b"}, {"2", 10, "a"}, true},
        {{"1", 10, "a"}, {"2", 10, "b"}, false},
        {{"1", 10, std::nullopt}, {"2", 10, "a"}, false},
        {{"1", 10, "a"}, {"2", 10, std::nullopt}, true},
        {{"1", 10, std::nullopt}, {"2", 10, std::nullopt}, false},
        {{"1", 10, "a"}, {"2", 10, "a"}, false},
        {{"1", 10, ""}, {"2", 10, std::nullopt}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsKVDoc::remoteWins(c.remote, c.local), c.wins)
            << c.remote.originDeviceID.value_or("-") << " vs " << c.local.originDeviceID.value_or("-");
}

TEST(SettingsKVDocTest, MergeTakesWinnersAndKeepsLocalExtras) {
    SettingsKVDoc local;
    local.settings["b"] = Entry{"1", 10, "a"};
    local.settings["c"] = Entry{"1", 10, "a"};
    local.extraTopLevel["keep"] = SettingJSONValue("mine");
    SettingsKVDoc remote;
    remote.settings["c"] = Entry{"2", 11, "a"};
    // Same time and origin as the local "b" but another value: the tie keeps the local 1, and "b"
    // is missing from the returned keys.
    remote.settings["b"] = Entry{"2", 10, "a"};
    remote.settings["a"] = Entry{"3", 1, std::nullopt};
    remote.extraTopLevel["keep"] = SettingJSONValue("theirs");
    remote.extraTopLevel["new"] = SettingJSONValue(1);
    EXPECT_EQ(local.merge(remote), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(local.settings["b"].valueJSON, "1");
    EXPECT_EQ(local.settings["c"].valueJSON, "2");
    // Extras carry no time to compare, so the local member wins when both have one and the remote
    // one just fills gaps.
    EXPECT_EQ(local.extraTopLevel["keep"], SettingJSONValue("mine"));
    EXPECT_EQ(local.extraTopLevel["new"], SettingJSONValue(1));
}

TEST(SettingsSyncCoalescerTest, BatchesComeAtLeastAnIntervalApart) {
    SettingsSyncCoalescer coalescer;
    EXPECT_FALSE(coalescer.takeBatchIfDue(0));
    // With no earlier batch the interval runs from the first mark: 100 + 2000 makes the batch due
    // at 2100, not at 2099.
    coalescer.markDirty("b", 100);
    coalescer.markDirty("a", 1500); // a later mark does not move the interval
    EXPECT_TRUE(coalescer.hasPendingWrites());
    EXPECT_EQ(coalescer.pendingKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(coalescer.takeBatchIfDue(2099));
    EXPECT_EQ(coalescer.takeBatchIfDue(2100), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(coalescer.hasPendingWrites());
    // From now on the interval runs from the last batch, so a key marked at 3000 waits until 2100
    // + 2000 = 4100.
    coalescer.markDirty("c", 3000);
    EXPECT_FALSE(coalescer.takeBatchIfDue(3000));
    EXPECT_EQ(coalescer.takeBatchIfDue(4100), (std::vector<std::string>{"c"}));
    // The last batch was at 4100, well over 2000 ago, so this key is due at once.
    coalescer.markDirty("d", 10000);
    EXPECT_EQ(coalescer.takeBatchIfDue(10000), (std::vector<std::string>{"d"}));

    EXPECT_TRUE(coalescer.forceTakeBatch(20000).empty());
    coalescer.markDirty("e", 20500);
    EXPECT_FALSE(coalescer.takeBatchIfDue(21999)); // the forced batch restarted the interval
    EXPECT_EQ(coalescer.forceTakeBatch(21999), (std::vector<std::string>{"e"}));
}
