/*
 * Checks the free-form JSON value type that holds data without a fixed schema: how JSON kinds map
 * to its own kinds, how values compare and hash, and how they encode back. Most tests go through
 * the local decode() helper, which parses text and hands the result to AgentStateValue::decode; a
 * few build values in code to reach cases JSON text cannot express. The last test ties the type to
 * the JSON depth limit.
 */
#include "kit/Models/AgentStateValue.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

namespace {

// Expects text that parses. Malformed text is tested through decodeText instead, which reports it
// as an empty optional.
AgentStateValue decode(const char* text) {
    return AgentStateValue::decode(json::parse(text));
}

} // namespace

TEST(AgentStateValueTest, NumbersDecodeAsIntegerOnlyWhenTheirValueIsWhole) {
    struct Case {
        const char* json;
        AgentStateValue::Kind kind;
    };
    // The value decides the kind, not the spelling: 3.0 and 1e3 are integers because they equal 3
    // and 1000. Range matters as well: 9223372036854775807 is the largest signed 64-bit integer,
    // so one more becomes floating, and so does 1e19 although it is whole. A quoted number stays a
    // string.
    const Case cases[] = {
        {"true", AgentStateValue::Kind::boolean},
        {"1", AgentStateValue::Kind::integer},
        {"1.5", AgentStateValue::Kind::floating},
        {"3.0", AgentStateValue::Kind::integer},
        {"1e3", AgentStateValue::Kind::integer},
        {"-0.0", AgentStateValue::Kind::integer},
        {"9223372036854775807", AgentStateValue::Kind::integer},
        {"-9223372036854775808", AgentStateValue::Kind::integer},
        {"9223372036854775808", AgentStateValue::Kind::floating},
        {"1e19", AgentStateValue::Kind::floating},
        {"\"42\"", AgentStateValue::Kind::string},
        {"null", AgentStateValue::Kind::null},
        {"[]", AgentStateValue::Kind::array},
        {"{}", AgentStateValue::Kind::object},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.json).kind(), c.kind) << c.json;
    EXPECT_EQ(*decode("3.0").intValue(), 3);
    // Checks the value and not just the kind: a detour through double would round 2^63 - 1 up to
    // 2^63 and lose the exact integer.
    EXPECT_EQ(*decode("9223372036854775807").intValue(), INT64_MAX);
    EXPECT_EQ(*decode("\"42\"").stringValue(), "42");
}

TEST(AgentStateValueTest, IntegerAndFloatingNeverCompareEqual) {
    // Built in code, 1 and 1.0 keep the kinds they were given and differ; the folding of whole
    // numbers into integers happens in decoding.
    EXPECT_NE(AgentStateValue(1), AgentStateValue(1.0));
    EXPECT_NE(decode("[1]"), decode("[1.5]"));
    EXPECT_EQ(decode("[1]"), decode("[1.0]")); // 1.0 in JSON text is the integer 1
    EXPECT_EQ(AgentStateValue(0.0), AgentStateValue(-0.0));
    // The two zeros compare equal although their bit patterns differ, so a hash taken over the raw
    // bits would break the rule that equal values hash alike.
    EXPECT_EQ(AgentStateValue(0.0).hash(), AgentStateValue(-0.0).hash());
}

TEST(AgentStateValueTest, ObjectsCompareAndHashRegardlessOfMemberOrder) {
    auto a = decode(R"({"b":[1,"x",null],"a":{"z":true,"y":2.5}})");
    auto b = decode(R"({"a":{"y":2.5,"z":true},"b":[1,"x",null]})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, decode(R"({"a":{"y":2.5,"z":true},"b":[1,"x"]})"));
    // Inside free-form data a null member is not the same as a missing one, in contrast to the
    // known keys of AgentState.
    EXPECT_NE(decode(R"({"a":null})"), decode("{}"));
}

TEST(AgentStateValueTest, MixedArraysKeepNullMembersAndEncodeBackUnchanged) {
    auto mixed = decode(R"([7,"s",null])");
    const auto& elements = *mixed.arrayValue();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0], AgentStateValue(7));
    EXPECT_EQ(elements[1], AgentStateValue("s"));
    // Null stays in the array as an element of its own, so positions and length are kept.
    EXPECT_TRUE(elements[2].isNull());

    const char* nested = R"({"list":[{"deep":{"n":1.25,"flag":false,"none":null}}],"s":"a/b"})";
    EXPECT_EQ(decode(nested).encode(), json::parse(nested));
    EXPECT_EQ(AgentStateValue::decode(decode(nested).encode()), decode(nested));
}

TEST(AgentStateValueTest, JsonTextThatDoesNotParseGivesNothing) {
    EXPECT_EQ(AgentStateValue::decodeText("[1,"), std::nullopt);
    EXPECT_EQ(AgentStateValue::decodeText(R"( {"command":"ls"} )"), decode(R"({"command":"ls"})"));
}

TEST(AgentStateValueTest, NestingPastTheJsonDepthLimitIsADecodingError) {
    // Built in code: parsed text that deep never gets this far.
    auto nested = [](std::size_t depth) {
        Json value = Json::array();
        for (std::size_t i = 1; i < depth; ++i)
            value = Json::array({std::move(value)});
        return value;
    };
    // The limit is inclusive: exactly maxDepth levels decode, and the next test value, one level
    // deeper, must throw.
    EXPECT_EQ(AgentStateValue::decode(nested(json::maxDepth)).depth(), json::maxDepth);
    try {
        AgentStateValue::decode(nested(json::maxDepth + 1));
        FAIL();
    } catch (const AgentStateDecodeError& e) {
        EXPECT_EQ(e.code, AgentStateDecodeError::Code::dataCorrupted);
    }
    // The same excess depth as text is stopped in parsing and gives an empty optional, not an
    // exception.
    std::string text = std::string(json::maxDepth + 1, '[') + std::string(json::maxDepth + 1, ']');
    EXPECT_EQ(AgentStateValue::decodeText(text), std::nullopt);
}
