#pragma once
// One JSON-RPC 2.0 answer of the MCP dispatcher: a result or an error, always with an "id" member.

#include "app/MCP/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpRPCErrorPayload {
    std::int64_t code = 0;
    std::string message;
    /// {"code": int, "message": string}.
    JSONValue json() const;
    friend bool operator==(const McpRPCErrorPayload&, const McpRPCErrorPayload&) = default;
};

struct McpRPCResponse {
    std::optional<JSONValue> id;
    std::optional<JSONValue> result;
    /// When set, `result` is not written.
    std::optional<McpRPCErrorPayload> error;

    static McpRPCResponse failure(std::optional<JSONValue> id, std::int64_t code, std::string message);
    /// {"jsonrpc": "2.0", "id": id or null, then "error" or "result" (null when absent)}.
    JSONValue json() const;
};

} // namespace zentrova::app::mcp
