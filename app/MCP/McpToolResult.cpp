/*
 * Builds the reply object for a tool call, leaving out the error flag and the structured detail
 * entirely when there is nothing to report.
 */
#include "app/MCP/McpToolResult.hpp"

namespace zentrova::app::mcp {

JSONValue McpToolResult::json() const {
    JSONValue::Object item{{"type", JSONValue("text")}, {"text", JSONValue(text)}};
    JSONValue::Object out{{"content", JSONValue::Array{JSONValue(std::move(item))}}};
    if (isError)
        out.emplace("isError", JSONValue(true));
    if (structured && structured->objectValue() != nullptr)
        out.emplace("structuredContent", *structured);
    return out;
}

} // namespace zentrova::app::mcp
