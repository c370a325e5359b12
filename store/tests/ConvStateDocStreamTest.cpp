#include "store/Sync/ConvStateDocStream.hpp"

#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"

#include <gtest/gtest.h>

namespace {

using zentrova::platform::Json;
namespace json = zentrova::platform::json;
using namespace zentrova::store;

/// What the tree-based path makes of a document: the stored form re-read and written compactly.
std::string treeJSON(const ConvStateDoc& d) {
    return json::writeCompact(json::parse(ConvStateDocCodec::encodeStoredJSON(d)));
}

ConvStateDoc sample() {
    ConvStateDoc d;
    ConvStateEntry& a = d.entries["conv/1"];
    a.flags.archived = true;
    a.flags.archivedAtMs = 5;
    a.flags.archiveChangedAtMs = 5;
    a.flags.archiveReason = "auto \"idle\"";
    a.flags.originDeviceID = "mac-é";
    a.flags.unreadAtMs = -3;
    a.trashedMs = 10;
    a.purgeAfterMs = 604'800'010;
    a.updatedMs = 11;
    a.originDeviceID = "mac\n1";
    // Kept members sort among the entry's own, one before, one between, one after them all.
    a.extra.emplace("aaa", JSONValue(JSONValue::Object{{"z", JSONValue(1.5)}, {"a", JSONValue()}}));
    a.extra.emplace("pinned_note", JSONValue("ok"));
    a.extra.emplace("zeta", JSONValue(JSONValue::Array{JSONValue(true), JSONValue(std::int64_t{-9})}));
    ConvStateEntry& b = d.entries["Conv2"];
    b.flags.pinned = true;
    b.flags.pinnedAtMs = INT64_MIN;
    b.flags.hidden = true;
    b.flags.hiddenAtMs = INT64_MAX;
    b.restoredMs = 1;
    b.purgedMs = 2;
    d.entries["empty"];
    return d;
}

TEST(ConvStateDocStreamTest, WritesWhatTheTreeWrites) {
    for (const ConvStateDoc& d : {sample(), ConvStateDoc{}}) {
        auto text = ConvStateDocStream::write(d);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, treeJSON(d));
        EXPECT_EQ(ConvStateDocStream::read(*text), d);
    }
    // A kept member named like one of the entry's own replaces it, as the tree does.
    ConvStateDoc shadow;
    shadow.entries["c"].extra.emplace("updated_ms", JSONValue("later"));
    EXPECT_EQ(ConvStateDocStream::write(shadow), treeJSON(shadow));
    // Text that is not UTF-8 is left to the tree, which refuses it.
    ConvStateDoc bad;
    bad.entries["c"].originDeviceID = "\xff";
    EXPECT_FALSE(ConvStateDocStream::write(bad));
    EXPECT_ANY_THROW(ConvStateDocCodec::encodeJSON(bad));
}

TEST(ConvStateDocStreamTest, ReadsWhatTheTreeReadsOrGivesUp) {
    const std::string flags =
        R"("flags":{"archiveChangedAtMs":0,"archived":false,"hidden":false,"pinned":false,)"
        R"("unread":true,"unreadAtMs":4})";
    struct Case {
        std::string text;
        bool fast; // read without the tree
    } cases[] = {
        {R"({"v":1,"entries":{"c":{)" + flags + R"(,"updated_ms":3,"origin_device_id":"d"}}})", true},
        {" {\n\"entries\" : { \"c\" : { \"updated_ms\" : null , \"origin_device_id\" : null } } , \"v\" : 1 "
         "}\t",
         true},
        {R"({"v":1,"entries":{"c":{"flags":null,"new":{"deep":[1,2.5,"x\u00e9"]}}},"later":[{}]})", true},
        {R"({"v":1,"entries":{"c\u002f1":{"origin_device_id":"a\/b"}}})", true},
        {R"({"v":1,"entries":{"b":{"updated_ms":2},"a":{"updated_ms":1},"c":{}}})", true},
        // Forms the stream leaves to the tree: an integral fraction, a repeated key, an unknown flag, a
        // byte-order mark.
        {R"({"v":1.0,"entries":{}})", false},
        {R"({"v":1,"entries":{"c":{"updated_ms":1,"updated_ms":2}}})", false},
        {R"({"v":1,"entries":{"a":{},"b":{"updated_ms":1},"a":{"updated_ms":2}}})", false},
        {R"({"v":1,"entries":{"c":{"flags":{"archiveChangedAtMs":0,"archived":false,"hidden":false,)"
         R"("pinned":false,"unread":false,"unreadAtMs":0,"sparkle":1}}}})",
         false},
        {"\xEF\xBB\xBF{\"v\":1,\"entries\":{}}", false},
    };
    for (const auto& c : cases) {
        const ConvStateDoc tree = ConvStateDocCodec::decodeDocument(json::parse(c.text));
        auto fast = ConvStateDocStream::read(c.text);
        EXPECT_EQ(fast.has_value(), c.fast) << c.text;
        if (fast) {
            EXPECT_EQ(*fast, tree) << c.text;
        }
        EXPECT_EQ(ConvStateDocCodec::decodeJSON(c.text), tree) << c.text;
    }
}

TEST(ConvStateDocStreamTest, BadInputStillGetsTheTreesError) {
    const std::string bad[] = {
        R"({"v":1})",
        R"({"v":1,"entries":[]})",
        R"({"v":1,"entries":{"c":{"flags":{"archived":true}}}})",
        R"({"v":1,"entries":{"c":{"updated_ms":"soon"}}})",
        R"({"v":1,"entries":{"c":{"x":tru}}})",
        R"({"v":1,"entries":{},"later":[1 2]})",
        R"({"v":1,"entries":{}} trailing)",
        "{\"v\":1,\"entries\":{\"c\xff\":{}}}",
        R"({"v":1,"entries":{"c":{}},})",
        R"({"v":1,"entries":{"c":{"updated_ms":18446744073709551615}}})",
        R"({"v":1,"entries":{"c":{"purged_ms":-1e19}}})",
        "[" + std::string(600, '[') + std::string(601, ']'),
        // The tree's reader takes a NUL for the end of the input, so a value running into one is cut.
        R"({"v":1,"entries":{"c":{"kept":12)" + std::string(1, '\0') + " 3}}}",
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(ConvStateDocStream::read(text)) << text;
        EXPECT_THROW(ConvStateDocCodec::decodeJSON(text), zentrova::platform::JsonError) << text;
    }
    // Nesting: the whole document may be 512 deep, so a kept member may nest 509 levels.
    auto nested = [](int depth) {
        return R"({"v":1,"entries":{"c":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}}";
    };
    EXPECT_TRUE(ConvStateDocStream::read(nested(509)));
    EXPECT_FALSE(ConvStateDocStream::read(nested(510)));
    EXPECT_THROW(ConvStateDocCodec::decodeJSON(nested(510)), zentrova::platform::JsonError);
}

} // namespace
