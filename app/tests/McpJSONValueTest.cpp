#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpRPCRequest.hpp"
#include "app/MCP/McpRPCResponse.hpp"
#include "app/MCP/McpToolResult.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app::mcp;

TEST(McpJSONValueTest, KeepsIntegersAndFloatingNumbersApart) {
    auto value = JSONValue::parse(R"([1, true, 1.5, "t", null, 1.0, 0])");
    ASSERT_TRUE(value);
    const auto& a = *value->arrayValue();
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[0].kind(), JSONValue::Kind::integer);
    EXPECT_EQ(a[1].kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(a[2].kind(), JSONValue::Kind::number);
    EXPECT_EQ(a[3].kind(), JSONValue::Kind::string);
    EXPECT_EQ(a[4].kind(), JSONValue::Kind::null);
    EXPECT_EQ(a[5].kind(), JSONValue::Kind::number);
    EXPECT_EQ(a[6], JSONValue(0));
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(*JSONValue::parse(R"({"b":[1,2],"a":{}})"), *JSONValue::parse(R"({"a":{},"b":[1,2]})"));
    EXPECT_NE(*JSONValue::parse("[1,2]"), *JSONValue::parse("[2,1]"));
    EXPECT_FALSE(JSONValue::parse("{"));
    EXPECT_FALSE(JSONValue::parse(""));
    EXPECT_EQ(*JSONValue::parse("true"), JSONValue(true));
}

TEST(McpJSONValueTest, IntValueAndSubscript) {
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases{{JSONValue(3.0), 3},
                                  {JSONValue(3.5), std::nullopt},
                                  {JSONValue("3"), std::nullopt},
                                  {JSONValue(-7), -7},
                                  {JSONValue(1e300), std::nullopt},
                                  {JSONValue(9.3e18), std::nullopt},
                                  {JSONValue(true), std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(c.value.intValue(), c.expected) << c.value.serialized();
    auto object = *JSONValue::parse(R"({"k": 1})");
    ASSERT_NE(object["k"], nullptr);
    EXPECT_EQ(object["missing"], nullptr);
    EXPECT_EQ(JSONValue(JSONValue::Array{JSONValue(1)})["k"], nullptr);
    EXPECT_EQ(JSONValue("text")["k"], nullptr);
}

TEST(McpJSONValueTest, SerializesCompactlyWithPlainSlashes) {
    JSONValue value = JSONValue::Object{{"path", "/tmp/a"}, {"n", 1.5}, {"list", JSONValue::Array{1, "x"}}};
    EXPECT_EQ(value.serialized(), R"({"list":[1,"x"],"n":1.5,"path":"/tmp/a"})");
    EXPECT_EQ(JSONValue(std::string("\xff")).serialized(), "null");
}

TEST(McpJSONValueTest, ParsesRequests) {
    struct Case {
        const char* text;
        bool parses;
        std::optional<JSONValue> id;
    };
    const std::vector<Case> cases{
        {R"({"jsonrpc":"2.0","method":"ping","id":null})", true, std::nullopt},
        {R"({"method":"ping","id":7})", true, JSONValue(7)},
        {R"({"method":"ping","id":"a"})", true, JSONValue("a")},
        {R"({"method":"ping","id":1.5})", true, JSONValue(1.5)},
        {R"({"method":"ping","id":true})", false, std::nullopt},
        {R"({"method":"ping","id":{}})", false, std::nullopt},
        {R"({"method":""})", false, std::nullopt},
        {R"({"method":3})", false, std::nullopt},
        {R"({})", false, std::nullopt},
        {R"([{"method":"ping","id":1}])", false, std::nullopt},
        {R"("ping")", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto request = McpRPCRequest::parse(*JSONValue::parse(c.text));
        EXPECT_EQ(request.has_value(), c.parses) << c.text;
        if (request) {
            EXPECT_EQ(request->id, c.id) << c.text;
        }
    }
    auto withParams = McpRPCRequest::parse(*JSONValue::parse(R"({"method":"m","params":[1]})"));
    ASSERT_TRUE(withParams);
    EXPECT_EQ(withParams->params, *JSONValue::parse("[1]"));
}

TEST(McpJSONValueTest, WritesResponsesAndToolResults) {
    EXPECT_EQ(McpRPCResponse{}.json().serialized(), R"({"id":null,"jsonrpc":"2.0","result":null})");
    auto failure = McpRPCResponse::failure(JSONValue(4), -32601, "Unsupported method: x");
    failure.result = JSONValue(1);
    EXPECT_EQ(failure.json().serialized(),
              R"({"error":{"code":-32601,"message":"Unsupported method: x"},"id":4,"jsonrpc":"2.0"})");

    EXPECT_EQ(McpToolResult::success("ok").json().serialized(),
              R"({"content":[{"text":"ok","type":"text"}]})");
    EXPECT_EQ(McpToolResult::failure("no").json().serialized(),
              R"({"content":[{"text":"no","type":"text"}],"isError":true})");
    // Clients refuse anything but an object as structured content.
    EXPECT_EQ(McpToolResult::success("[]", JSONValue(JSONValue::Array{})).json().serialized(),
              R"({"content":[{"text":"[]","type":"text"}]})");
    EXPECT_EQ(McpToolResult::success("r", JSONValue(JSONValue::Object{{"id", "1"}})).json().serialized(),
              R"({"content":[{"text":"r","type":"text"}],"structuredContent":{"id":"1"}})");
}
