/*
 * Checks how pending and completed permission requests read and write JSON. Tool arguments pass
 * through as free-form values, top-level fields are strict and throw AgentStateDecodeError, and
 * the contents of a summary are read leniently. Most checks decode a text and look at the encoded
 * result, because that shows which keys were kept, dropped or repaired. Completed requests carry
 * two similar tool lists that must stay separate while one accessor chooses between them.
 */
#include "kit/Models/AgentPermissionRequest.hpp"

#include "kit/Models/AgentStateDecodeError.hpp"
#include "kit/Models/CompletedAgentPermissionRequest.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(AgentPermissionRequestTest, PendingRequestsCarryArgumentsUnchanged) {
    EXPECT_EQ(AgentPermissionRequest::decode(Json::object()).encode(), Json::object());

    // The fraction and the nested object are there to show that arguments come back with their
    // number values and structure intact.
    auto args = json::parse(R"({"command":"rm -rf build","timeout":1.5,"env":{"A":"1"}})");
    auto r = AgentPermissionRequest::decode(
        Json{{"tool", "Bash"}, {"arguments", args}, {"createdAt", 1700000000000}});
    EXPECT_EQ(r.encode()["arguments"], args);

    // A null argument counts as absent, and requestId is not a known key, so nothing is left to
    // encode.
    auto nullArgs = AgentPermissionRequest::decode(json::parse(R"({"arguments":null,"requestId":"x"})"));
    EXPECT_EQ(nullArgs.arguments, std::nullopt);
    EXPECT_EQ(nullArgs.encode(), Json::object());

    // createdAt must be an integer that fits: the third text holds 2^64, one more than an unsigned
    // 64-bit integer can represent. A summary that is not an object fails too, since leniency
    // begins inside it.
    for (const char* bad : {R"({"createdAt":1700000000000.5})", R"({"createdAt":"1700000000000"})",
                            R"({"createdAt":18446744073709551616})", R"({"tool":7})", R"({"summary":"x"})"})
        EXPECT_THROW(AgentPermissionRequest::decode(json::parse(bad)), AgentStateDecodeError) << bad;
}

TEST(AgentPermissionRequestTest, SummariesAreReadLeniently) {
    // An empty summary is still a summary. It must be kept as an empty object and not collapse
    // into an absent field.
    auto empty = AgentPermissionRequest::decode(json::parse(R"({"summary":{}})"));
    EXPECT_EQ(empty.summary, AgentStateValue(AgentStateValue::Object{}));

    // The numeric risk, the unknown "extra" and the null cwd are dropped one by one, and the
    // readable entries beside them survive.
    auto r =
        AgentPermissionRequest::decode(json::parse(R"({"summary":{"action":"Delete x","risk":3,"extra":true,
        "actionRef":{"code":"approval.rm_named","args":{"name":"x"}},"cwd":null}})"));
    EXPECT_EQ(
        r.encode()["summary"],
        json::parse(R"({"action":"Delete x","actionRef":{"code":"approval.rm_named","args":{"name":"x"}}})"));

    // An actionRef without a code is useless and disappears whole. With a code it stays, and args
    // of the wrong kind become an empty object.
    auto badRef = AgentPermissionRequest::decode(json::parse(R"({"summary":{"actionRef":{"args":{}}}})"));
    EXPECT_EQ(badRef.encode()["summary"], Json::object());
    auto noArgs =
        AgentPermissionRequest::decode(json::parse(R"({"summary":{"actionRef":{"code":"c","args":5}}})"));
    EXPECT_EQ(noArgs.encode()["summary"], json::parse(R"({"actionRef":{"code":"c","args":{}}})"));
}

TEST(AgentPermissionRequestTest, EqualityFollowsFieldsNotKeyOrder) {
    // The texts of a and b differ in key order at both levels and must still be equal. The later
    // variants change one value each, the last one inside the arguments, to show that nested
    // values count too.
    auto a = AgentPermissionRequest::decode(
        json::parse(R"({"tool":"Bash","toolUseId":"t1","arguments":{"a":1,"b":2}})"));
    auto b = AgentPermissionRequest::decode(
        json::parse(R"({"arguments":{"b":2,"a":1},"toolUseId":"t1","tool":"Bash"})"));
    EXPECT_EQ(a, b);
    auto c = AgentPermissionRequest::decode(
        json::parse(R"({"tool":"Bash","toolUseId":"t2","arguments":{"a":1,"b":2}})"));
    EXPECT_NE(a, c);
    auto d = AgentPermissionRequest::decode(
        json::parse(R"({"tool":"Bash","toolUseId":"t1","arguments":{"a":1.5,"b":2}})"));
    EXPECT_NE(a, d);
}

TEST(AgentPermissionRequestTest, CompletedRequestsKeepBothToolListsApart) {
    // With both lists present allowTools wins, so the accessor returns Bash. Encoding must still
    // write each list under its own key, or a round trip would lose Read.
    auto both = CompletedAgentPermissionRequest::decode(
        json::parse(R"({"status":"cancelled","allowedTools":["Read"],"allowTools":["Bash"],"mode":"plan"})"));
    EXPECT_EQ(both.status, "cancelled");
    EXPECT_EQ(both.allowedToolList(), std::vector<std::string>{"Bash"});
    Json encoded = both.encode();
    EXPECT_EQ(encoded["allowedTools"], json::parse(R"(["Read"])"));
    EXPECT_EQ(encoded["allowTools"], json::parse(R"(["Bash"])"));
    EXPECT_EQ(CompletedAgentPermissionRequest::decode(encoded), both);

    // allowedTools serves as the fallback when allowTools is absent.
    auto onlyAllowed = CompletedAgentPermissionRequest::decode(json::parse(R"({"allowedTools":["Read"]})"));
    EXPECT_EQ(onlyAllowed.allowedToolList(), std::vector<std::string>{"Read"});

    // An empty list is a value of its own: it stays distinct from an absent one and is written
    // back as [].
    auto empty = CompletedAgentPermissionRequest::decode(json::parse(R"({"allowTools":[]})"));
    EXPECT_EQ(empty.allowTools, std::vector<std::string>{});
    EXPECT_EQ(empty.encode(), json::parse(R"({"allowTools":[]})"));

    // One element that is not a string rejects the whole record instead of being skipped.
    for (const char* bad :
         {R"({"allowTools":["Bash",1]})", R"({"completedAt":"x"})", R"({"decision":false})"})
        EXPECT_THROW(CompletedAgentPermissionRequest::decode(json::parse(bad)), AgentStateDecodeError) << bad;
}
