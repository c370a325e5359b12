/*
 * Pins the tool catalogue that agents receive: its order, scopes, lookup by name and JSON schemas.
 * The expected schemas are written as JSON text and compared as parsed values, so spacing does not
 * matter but a changed limit, default or description does. No tool is called, and the tests share
 * no state of their own.
 */
#include "app/MCP/McpToolCatalog.hpp"

#include "app/tests/McpTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app::mcp;
using zentrova::app::mcp::testsupport::json;

namespace {

// The expected lists in this file are in sorted order, which is the order the object is walked in.
// The value must be an object, as the pointer is not checked.
std::vector<std::string> keys(const JSONValue& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : *object.objectValue())
        out.push_back(key);
    return out;
}

// Only for names in the catalogue: an unknown name gives a null pointer, which is dereferenced
// here. The returned reference points into the catalogue entry.
const JSONValue& schemaOf(const char* name) {
    return McpToolCatalog::tool(name)->inputSchema;
}

} // namespace

TEST(McpToolCatalogTest, ListsThirteenToolsSessionToolsFirst) {
    const std::vector<std::string> expected{
        "send_to_phone",   "change_title",   "preview_to_phone", "share_local_port", "list_phone_files",
        "remind_on_phone", "list_reminders", "cancel_reminder",  "notify_phone",     "schedule_task",
        "list_schedules",  "pause_schedule", "delete_schedule"};
    auto result = McpToolCatalog::toolsListResult();
    const auto& tools = *result["tools"]->arrayValue();
    ASSERT_EQ(tools.size(), expected.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        EXPECT_EQ(*tools[i]["name"]->stringValue(), expected[i]);
        // Exactly three keys: the scope is kept in the catalogue's own entries and does not appear
        // in the listing.
        EXPECT_EQ(keys(tools[i]), (std::vector<std::string>{"description", "inputSchema", "name"}));
        EXPECT_EQ(McpToolCatalog::tools()[i].scope, i < 5 ? McpToolScope::session : McpToolScope::machine);
        const auto& schema = *tools[i]["inputSchema"];
        EXPECT_EQ(*schema["additionalProperties"], JSONValue(false)) << expected[i];
        // A tool without mandatory arguments still has this key, with an empty array, as
        // list_reminders shows below.
        ASSERT_NE(schema["required"], nullptr) << expected[i];
        EXPECT_NE(schema["required"]->arrayValue(), nullptr);
    }
    // Names match exactly: neither another case nor a trailing space finds the tool.
    EXPECT_EQ(McpToolCatalog::tool("Notify_phone"), nullptr);
    EXPECT_EQ(McpToolCatalog::tool("notify_phone "), nullptr);
}

TEST(McpToolCatalogTest, SchemasAreThoseAgentsAreOffered) {
    EXPECT_EQ(schemaOf("list_reminders"),
              json(R"({"type":"object","additionalProperties":false,"properties":{},"required":[]})"));
    EXPECT_EQ(schemaOf("share_local_port"),
              json(R"({"type":"object","additionalProperties":false,"required":["port"],"properties":{
                   "port":{"type":"integer","minimum":1,"maximum":65535},"title":{"type":"string"}}})"));
    EXPECT_EQ(schemaOf("notify_phone"),
              json(R"({"type":"object","additionalProperties":false,"required":["body"],"properties":{
                   "title":{"type":"string","maxLength":80},
                   "body":{"type":"string","minLength":1,"maxLength":180},
                   "kind":{"type":"string","enum":["info","warning"],"default":"info"}}})"));
    EXPECT_EQ(keys(schemaOf("remind_on_phone")),
              (std::vector<std::string>{"$defs", "additionalProperties", "oneOf", "properties", "required",
                                        "type"}));
    // oneOf is met by exactly one branch, so under this schema a call with both rule and inMinutes
    // is not valid.
    EXPECT_EQ(*schemaOf("remind_on_phone")["oneOf"],
              json(R"([{"required":["rule"]},{"required":["inMinutes"]}])"));
    EXPECT_EQ(keys(schemaOf("schedule_task")),
              (std::vector<std::string>{"$defs", "additionalProperties", "properties", "required", "type"}));
    EXPECT_EQ(*schemaOf("schedule_task")["required"], json(R"(["prompt","rule"])"));
    // The raw string leaves the escape in the text as it is written, and the JSON parser turns it
    // into the ellipsis.
    EXPECT_EQ(
        *(*schemaOf("schedule_task")["properties"])["agent"],
        json(
            R"({"type":"string","description":"claude/codex/dsh/opencode/hermes/\u2026; defaults to the current session's agent"})"));
    EXPECT_EQ(*(*schemaOf("remind_on_phone")["properties"])["rule"],
              json(R"({"$ref":"#/$defs/ScheduleRule"})"));
}

TEST(McpToolCatalogTest, ScheduleRuleDefinitions) {
    // The required lists decide what may be left out: weekdays can come without days, while every
    // other field is needed by its form. The interval limit of 10080 minutes is seven days (7 * 24
    // * 60).
    EXPECT_EQ(McpToolCatalog::scheduleRuleDefs(), json(R"({"ScheduleRule":{"oneOf":[
        {"type":"object","additionalProperties":false,"required":["type","at"],"properties":{
            "type":{"const":"once"},"at":{"type":"integer","description":"epoch milliseconds"}}},
        {"type":"object","additionalProperties":false,"required":["type","hour","minute"],"properties":{
            "type":{"const":"daily"},"hour":{"type":"integer","minimum":0,"maximum":23},
            "minute":{"type":"integer","minimum":0,"maximum":59}}},
        {"type":"object","additionalProperties":false,"required":["type","hour","minute"],"properties":{
            "type":{"const":"weekdays"},"hour":{"type":"integer","minimum":0,"maximum":23},
            "minute":{"type":"integer","minimum":0,"maximum":59},
            "days":{"type":"array","items":{"type":"integer","minimum":0,"maximum":6},"minItems":1,"maxItems":7}}},
        {"type":"object","additionalProperties":false,"required":["type","everyMinutes"],"properties":{
            "type":{"const":"interval"},"everyMinutes":{"type":"integer","minimum":1,"maximum":10080}}}]}})"));
    // The $ref to ScheduleRule starts at the root of the tool's own schema, so the definitions
    // have to be repeated there.
    EXPECT_EQ(*schemaOf("schedule_task")["$defs"], McpToolCatalog::scheduleRuleDefs());
}
