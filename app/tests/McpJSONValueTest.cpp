/*
 * Checks the JSON edges of the RPC layer: which parsed values count as a request, and the exact
 * text that responses and tool results are written as. Both directions go through JSONValue, and
 * because the written form is compared as a string, key order and left-out fields are part of what
 * is checked.
 */
#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpRPCRequest.hpp"
#include "app/MCP/McpRPCResponse.hpp"
#include "app/MCP/McpToolResult.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app::mcp;

TEST(McpJSONValueTest, ParsesRequests) {
    struct Case {
        const char* text;
        bool parses;
        // An explicit null id is read as no id, the same as a missing one. Strings, whole numbers
        // and fractions are kept; a boolean or object id refuses the whole request.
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
        // The parsed value is dereferenced unchecked, so every text in the table must be valid
        // JSON. The refusals come from the shape of the request, not from its syntax.
        auto request = McpRPCRequest::parse(*JSONValue::tryParse(c.text));
        EXPECT_EQ(request.has_value(), c.parses) << c.text;
        if (request) {
            EXPECT_EQ(request->id, c.id) << c.text;
        }
    }
    auto withParams = McpRPCRequest::parse(*JSONValue::tryParse(R"({"method":"m","params":[1]})"));
    ASSERT_TRUE(withParams);
    EXPECT_EQ(withParams->params, *JSONValue::tryParse("[1]"));
}

TEST(McpJSONValueTest, WritesResponsesAndToolResults) {
    // Keys are written in alphabetical order, and a response without an id still writes "id":null.
    EXPECT_EQ(McpRPCResponse{}.json().serialized(), R"({"id":null,"jsonrpc":"2.0","result":null})");
    auto failure = McpRPCResponse::failure(JSONValue(4), -32601, "Unsupported method: x");
    // Sets a result on a failure to show that the error wins: the written form has no result key.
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
