#include "app/MCP/McpRPCRequest.hpp"

namespace zentrova::app::mcp {

std::optional<McpRPCRequest> McpRPCRequest::parse(const JSONValue& value) {
    auto object = value.objectValue();
    if (object == nullptr || object->empty())
        return std::nullopt;
    auto method = value["method"];
    if (method == nullptr || method->stringValue() == nullptr || method->stringValue()->empty())
        return std::nullopt;
    McpRPCRequest request;
    request.method = *method->stringValue();
    if (auto id = value["id"]) {
        switch (id->kind()) {
        case JSONValue::Kind::integer:
        case JSONValue::Kind::floating:
        case JSONValue::Kind::string:
            request.id = *id;
            break;
        case JSONValue::Kind::null:
            break;
        default:
            return std::nullopt;
        }
    }
    if (auto params = value["params"])
        request.params = *params;
    return request;
}

} // namespace zentrova::app::mcp
