/*
 * Covers the JSON layer beneath the capability calls: writing parameters as text, checking an
 * answer for an error, turning errors into user texts and reading single members leniently. A bad
 * parameter object becomes "{}", while a bad answer raises a CapabilityRPCError that is either
 * malformed or remote. The member readers do not fail on a missing or mistyped value but return an
 * empty result. Expected user texts follow the resolved language, so the tests hold in either one.
 */
#include "kit/Capabilities/CapabilityRPC.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Capabilities/CapabilityChip.hpp"
#include "kit/Capabilities/CapabilityJSON.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

// Any language other than English selects the Chinese text.
const char* capabilityText(const char* chinese, const char* english) {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en ? english : chinese;
}

// Turns the thrown error into a value so that the table can also expect "no error". Other
// exception types are not caught and fail the test.
std::optional<CapabilityRPCError> capabilityCheckError(std::string_view answer) {
    try {
        CapabilityRPC::checkAcknowledgement(answer);
        return std::nullopt;
    } catch (const CapabilityRPCError& error) {
        return error;
    }
}

} // namespace

TEST(CapabilityRPCTest, ParameterTexts) {
    // Keys come out sorted and slashes escaped, at each level of nesting, so equal parameters give
    // the same text whatever order they were built in.
    EXPECT_EQ(CapabilityRPC::json(Json{{"b", 1}, {"a", "x/y"}}), R"({"a":"x\/y","b":1})");
    EXPECT_EQ(CapabilityRPC::json(Json{{"z", {{"d", true}, {"c", nullptr}}}, {"list", {"p/q", "r"}}}),
              R"({"list":["p\/q","r"],"z":{"c":null,"d":true}})");
    EXPECT_EQ(CapabilityRPC::json(Json::object()), "{}");
    // JSON has no NaN or infinity. One such number, even deep inside, replaces the whole text with
    // "{}" and not just its own member; broken UTF-8 and a root that is not an object end the same
    // way.
    EXPECT_EQ(CapabilityRPC::json(Json{{"n", std::nan("")}}), "{}");
    EXPECT_EQ(CapabilityRPC::json(Json{{"deep", {{"n", INFINITY}}}}), "{}");
    EXPECT_EQ(CapabilityRPC::json(Json{{"bad", std::string("\xff\xfe")}}), "{}");
    EXPECT_EQ(CapabilityRPC::json(Json::array({1})), "{}");
    EXPECT_EQ(CapabilityRPC::json(Json{{"t", "中文"}}), R"({"t":"中文"})");
}

TEST(CapabilityRPCTest, CommonCheck) {
    using Kind = CapabilityRPCError::Kind;
    struct Case {
        const char* answer;
        std::optional<Kind> kind;
        const char* message;
    };
    // Only a string under "error" counts as a remote failure: an object or null there is ignored,
    // and so is "ok":false. An empty string is still an error, and "ok":true does not outweigh
    // one.
    const Case cases[] = {
        {"[1]", Kind::malformed, ""},
        {R"("text")", Kind::malformed, ""},
        {"not json", Kind::malformed, ""},
        {"", Kind::malformed, ""},
        {"{}", std::nullopt, ""},
        {R"({"ok":false})", std::nullopt, ""},
        {R"({"error":{"code":1}})", std::nullopt, ""},
        {R"({"error":null})", std::nullopt, ""},
        {R"({"error":""})", Kind::remote, ""},
        {R"({"error":"disk full","ok":true})", Kind::remote, "disk full"},
    };
    for (const auto& c : cases) {
        const auto error = capabilityCheckError(c.answer);
        EXPECT_EQ(error.has_value(), c.kind.has_value()) << c.answer;
        // Both sides are tested first, so a mismatch already reported above does not go on to read
        // an empty optional.
        if (error && c.kind) {
            EXPECT_EQ(error->kind(), *c.kind) << c.answer;
            EXPECT_EQ(error->message(), c.message) << c.answer;
        }
    }
    EXPECT_EQ(CapabilityJSON::object(R"({"a":1})"), Json::parse(R"({"a":1})"));
}

TEST(CapabilityRPCTest, ErrorTexts) {
    const std::string outdated =
        capabilityText("电脑上的 Zentrova 版本较旧，请先更新 Mac 应用",
                       "The Zentrova app on the computer is too old; update the Mac app first");
    // The phrases are found without regard to case and with more text after them. They lead to the
    // advice to update, while any other message is shown as it came, even when empty.
    const struct {
        const char* message;
        bool unsupported;
    } cases[] = {{"RPC Method Not Found: skill-list", true},
                 {"no handler for preset-add", true},
                 {"Unknown Method", true},
                 {"disk full", false},
                 {"", false}};
    for (const auto& c : cases) {
        const auto error = CapabilityRPCError::remote(c.message);
        EXPECT_EQ(error.isUnsupportedByComputer(), c.unsupported) << c.message;
        EXPECT_EQ(error.errorDescription(), c.unsupported ? outdated : std::string(c.message)) << c.message;
    }
    EXPECT_FALSE(CapabilityRPCError::malformed().isUnsupportedByComputer());
    EXPECT_EQ(CapabilityRPCError::malformed().errorDescription(),
              capabilityText("电脑返回了无法识别的内容", "The computer answered with something unreadable"));
    EXPECT_EQ(CapabilityRPCError::remote("a"), CapabilityRPCError::remote("a"));
    EXPECT_FALSE(CapabilityRPCError::remote("a") == CapabilityRPCError::remote("b"));
}

TEST(CapabilityRPCTest, Readers) {
    // One object holds a sample for each reader. "max" is the largest 64-bit integer and "over" is
    // one more, so the pair tests the exact limit.
    const Json answer = Json::parse(
        R"({"blank":"   ","padded":" a ","f":2.9,"g":-2.9,"t":true,"no":false,"big":1e19,"neg":-1e19,"s":"5",
            "one":1,"max":9223372036854775807,"over":9223372036854775808,"list":["x",3,null,""],"single":"x","null":null})");
    const auto at = [&](const char* key) { return CapabilityJSON::member(answer, key); };
    // Text of spaces alone reads as absent, but real text keeps its padding.
    EXPECT_EQ(CapabilityJSON::string(at("blank")), std::nullopt);
    EXPECT_EQ(CapabilityJSON::string(at("padded")), " a ");
    EXPECT_EQ(CapabilityJSON::string(at("f")), std::nullopt);
    EXPECT_EQ(CapabilityJSON::string(at("missing")), std::nullopt);
    // Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2) and booleans read as 1 and 0.
    // Values outside the 64-bit range give nothing. "max" must come back exactly, which rules out
    // a detour through double, where it would round up to 2^63.
    const std::pair<const char*, std::optional<std::int64_t>> numbers[] = {{"f", 2},
                                                                           {"g", -2},
                                                                           {"t", 1},
                                                                           {"no", 0},
                                                                           {"big", std::nullopt},
                                                                           {"neg", std::nullopt},
                                                                           {"s", std::nullopt},
                                                                           {"max", INT64_MAX},
                                                                           {"over", std::nullopt},
                                                                           {"null", std::nullopt},
                                                                           {"missing", std::nullopt}};
    for (const auto& [key, expected] : numbers)
        EXPECT_EQ(CapabilityJSON::int64(at(key)), expected) << key;
    // The conversion goes one way only: true reads as the integer 1, but 1 does not read as a
    // boolean.
    EXPECT_EQ(CapabilityJSON::boolean(at("one")), std::nullopt);
    EXPECT_EQ(CapabilityJSON::boolean(at("no")), false);
    EXPECT_EQ(CapabilityJSON::boolean(at("t")), true);
    // Entries that are not strings are dropped and the rest kept in order, including the empty
    // string. A lone string is not wrapped into a list.
    EXPECT_EQ(CapabilityJSON::strings(at("list")), (std::vector<std::string>{"x", ""}));
    EXPECT_TRUE(CapabilityJSON::strings(at("single")).empty());
    EXPECT_TRUE(CapabilityJSON::strings(at("missing")).empty());
}

TEST(CapabilityRPCTest, ChipLabels) {
    EXPECT_EQ((CapabilityChip{"MCP", true}).label(), "MCP");
    EXPECT_EQ((CapabilityChip{"MCP", false}).label(), capabilityText("MCP · 未确认", "MCP · not confirmed"));
    // The confirmed flag takes part in the hash, so the two states of one chip are told apart.
    EXPECT_NE((CapabilityChip{"MCP", false}).hash(), (CapabilityChip{"MCP", true}).hash());
}
