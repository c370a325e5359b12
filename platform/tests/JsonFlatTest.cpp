/*
 * Checks a flat JSON writer and reader against the general tree code. FlatWriter appends to a
 * caller's string, piece by piece in call order, and reports bad text through ok().
 * readFlatRecords accepts one object holding a named list of flat records, hands each record to a
 * callback and returns whether the text had that shape. The typed readers then pull strings and
 * booleans out of a record.
 */
#include "platform/JsonFlat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova::platform::json {
namespace {

TEST(JsonFlatTest, WriterGivesTheTreeWritersBytes) {
    // Every ASCII character alone and among others, and text beyond ASCII.
    std::vector<std::string> values;
    for (int c = 0; c < 0x80; ++c) {
        values.emplace_back(1, static_cast<char>(c));
        values.push_back("a" + std::string(1, static_cast<char>(c)) + "b");
    }
    values.push_back("多字节 🙂 \x7f end");
    for (const auto& value : values) {
        std::string text;
        FlatWriter out(text);
        out.beginObject();
        out.key("b");
        out.beginArray();
        out.beginObject();
        out.key("k");
        out.string(value);
        // An optional without a value writes no member at all, which is why the expected tree has
        // no "n".
        out.member("n", std::optional<std::string>());
        out.member("t", std::optional<bool>(true));
        out.endObject();
        out.beginObject();
        out.endObject();
        out.endArray();
        out.key("z");
        out.boolean(false);
        out.endObject();
        ASSERT_TRUE(out.ok());
        // The tree writer sorts keys while FlatWriter keeps call order, so the bytes agree just
        // because the calls above go in sorted order: b before z, k before t.
        const Json tree = {{"b", {{{"k", value}, {"t", true}}, Json::object()}}, {"z", false}};
        EXPECT_EQ(text, writeCompact(tree)) << static_cast<int>(value[0]);
    }
    std::string text;
    FlatWriter out(text);
    // These are the first two bytes of a three-byte UTF-8 sequence, so the string is incomplete
    // and the writer stops being ok.
    out.string("\xe2\x82");
    EXPECT_FALSE(out.ok());
}

TEST(JsonFlatTest, ReaderTakesOnlyTheStoredShape) {
    struct Case {
        std::string text;
        bool taken;
        std::size_t records;
    };
    const std::vector<Case> cases = {
        {R"({"list":[]})", true, 0},
        {R"({"list":[{},{"a":"x","b":true,"c":null}]})", true, 2},
        {R"( {"x":"1", "list" : [ {"a" : "\"\\\/\b\f\n\r\t"} ] , "y":false} )", true, 1},
        {R"({"list":[{"a":"\u0041"}]})", false, 0},
        {R"({"list":[{"a":1}]})", false, 0},
        {R"({"list":[{"a":[]}]})", false, 0},
        {R"({"n":2,"list":[]})", false, 0},
        {R"({"list":[],"list":[]})", false, 0},
        {R"({"other":[]})", false, 0},
        {R"({"list":[]} [])", false, 0},
        {R"({"list":[{"a":"x"}])", false, 0},
        {"{\"list\":[{\"a\":\"\x80\"}]}", false, 0},
        {"{\"list\":[{\"a\":\"\x01\"}]}", false, 0},
        {R"([{"list":[]}])", false, 0},
        {"", false, 0},
    };
    for (const auto& test : cases) {
        std::size_t records = 0;
        const bool taken = readFlatRecords(test.text, "list", [&](const FlatObject&) { ++records; });
        EXPECT_EQ(taken, test.taken) << test.text;
        // The count is compared just for accepted text; how many records the callback saw before a
        // refusal is left open.
        if (test.taken) {
            EXPECT_EQ(records, test.records) << test.text;
        }
    }

    FlatObject last;
    // A key repeated inside a record is accepted and the last value wins, unlike a repeated list,
    // which is refused.
    ASSERT_TRUE(readFlatRecords(R"({"list":[{"a":"one","a":"two","b":"\n"}]})", "list",
                                [&](const FlatObject& record) { last = record; }));
    EXPECT_EQ(requiredString(last, "a"), "two");
    EXPECT_EQ(optionalString(last, "b"), std::optional<std::string>("\n"));
    EXPECT_EQ(optionalBool(last, "c"), std::nullopt);
    EXPECT_THROW(requiredBool(last, "a"), JsonError);
    EXPECT_THROW(requiredString(last, "c"), JsonError);
}

} // namespace
} // namespace zentrova::platform::json
