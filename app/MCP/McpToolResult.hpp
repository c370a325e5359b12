#pragma once
// The outcome of one MCP tool call: the text the agent reads, the error flag and optional
// machine-readable detail.

#include "app/MCP/JSONValue.hpp"

#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpToolResult {
    std::string text;
    bool isError = false;
    std::optional<JSONValue> structured;

    static McpToolResult success(std::string text, std::optional<JSONValue> structured = std::nullopt) {
        return {std::move(text), false, std::move(structured)};
    }
    static McpToolResult failure(std::string text) { return {std::move(text), true, std::nullopt}; }

    /// The "tools/call" result: {"content": [{"type": "text", "text": …}]}, "isError": true only when
    /// set, and "structuredContent" only for a structured value that is an object (clients refuse any
    /// other kind there).
    JSONValue json() const;

    friend bool operator==(const McpToolResult&, const McpToolResult&) = default;
};

} // namespace zentrova::app::mcp
