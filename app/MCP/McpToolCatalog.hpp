#pragma once
// The thirteen tools the local MCP server offers: name, the description the agent's model reads,
// scope (forwarded to the calling session, or run on the computer) and the arguments' JSON Schema.

#include "app/MCP/JSONValue.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app::mcp {

enum class McpToolScope { session, machine };

struct McpToolDefinition {
    std::string name;
    std::string description;
    McpToolScope scope = McpToolScope::machine;
    JSONValue inputSchema;
    friend bool operator==(const McpToolDefinition&, const McpToolDefinition&) = default;
};

struct McpToolCatalog {
    /// Built once (thread-safe) and shared; session tools first.
    static const std::vector<McpToolDefinition>& tools();
    /// Exact, case-sensitive; nullptr when no tool has the name.
    static const McpToolDefinition* tool(std::string_view name);
    /// {"tools": [{"name", "description", "inputSchema"}, …]} in catalog order.
    static JSONValue toolsListResult();
    /// {"type": "object", "additionalProperties": false, "properties", "required"}, then the members
    /// of `extra` and of `extras`, each replacing a key already there.
    static JSONValue schema(JSONValue::Object properties, const std::vector<std::string>& required,
                            const JSONValue::Object& extra = {}, const JSONValue::Object& extras = {});
    /// {"ScheduleRule": {"oneOf": [once, daily, weekdays, interval]}}.
    static JSONValue scheduleRuleDefs();
};

} // namespace zentrova::app::mcp
