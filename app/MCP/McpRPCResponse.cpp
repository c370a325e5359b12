#include "app/MCP/McpRPCResponse.hpp"

namespace zentrova::app::mcp {

JSONValue McpRPCErrorPayload::json() const {
    return JSONValue::Object{{"code", JSONValue(code)}, {"message", JSONValue(message)}};
}

McpRPCResponse McpRPCResponse::failure(std::optional<JSONValue> id, std::int64_t code, std::string message) {
    McpRPCResponse response;
    response.id = std::move(id);
    response.error = McpRPCErrorPayload{code, std::move(message)};
    return response;
}

JSONValue McpRPCResponse::json() const {
    JSONValue::Object out{{"jsonrpc", JSONValue("2.0")}, {"id", id.value_or(JSONValue())}};
    if (error)
        out.emplace("error", error->json());
    else
        out.emplace("result", result.value_or(JSONValue()));
    return out;
}

} // namespace zentrova::app::mcp
