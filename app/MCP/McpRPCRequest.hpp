#pragma once
// One JSON-RPC 2.0 request as the MCP dispatcher reads it; a request without id is a notification.

#include "app/MCP/JSONValue.hpp"

#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpRPCRequest {
    /// An integer, a floating number or a text when present.
    std::optional<JSONValue> id;
    std::string method;
    std::optional<JSONValue> params;

    /// Nothing unless `value` is a non-empty object with a non-empty text "method" and an id (when
    /// present and not null) that is a number or a text. "jsonrpc" is not looked at.
    static std::optional<McpRPCRequest> parse(const JSONValue& value);
};

} // namespace zentrova::app::mcp
