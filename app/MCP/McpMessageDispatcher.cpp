#include "app/MCP/McpMessageDispatcher.hpp"

#include "app/MCP/McpAuthorizer.hpp"
#include "app/MCP/McpToolCatalog.hpp"
#include "app/MCP/McpToolRouter.hpp"
#include "platform/runtime/Runtime.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

using zentrova::platform::Async;

namespace zentrova::app::mcp {

namespace {

McpDispatchOutcome answered(const McpRPCResponse& response) {
    return McpDispatchOutcome{200, response.json().serialized(), false};
}

} // namespace

McpMessageDispatcher::McpMessageDispatcher(TokenProvider tokenProvider,
                                           std::shared_ptr<const McpToolRouter> router,
                                           InternalTools internalTools, InternalCallerCheck internalCaller)
    : tokenProvider_(std::move(tokenProvider))
    , router_(std::move(router))
    , internalTools_(std::move(internalTools))
    , internalCaller_(std::move(internalCaller))
    , strand_(platform::Runtime::makeStrand()) {}

Async<McpDispatchOutcome> McpMessageDispatcher::handle(std::string body, McpRequestMetadata metadata) {
    std::optional<McpDispatchOutcome> outcome;
    std::function<Async<void>()> onStrand = [&]() -> Async<void> {
        outcome.emplace(co_await handleOnStrand(std::move(body), std::move(metadata)));
    };
    co_await platform::Runtime::runOn(strand_, std::move(onStrand));
    co_return std::move(*outcome);
}

Async<McpDispatchOutcome> McpMessageDispatcher::handleOnStrand(std::string body,
                                                               McpRequestMetadata metadata) {
    auto token = tokenProvider_ ? tokenProvider_() : std::nullopt;
    if (!McpAuthorizer::authorize(metadata, token))
        co_return McpDispatchOutcome::unauthorized();
    auto value = JSONValue::tryParse(body);
    if (!value)
        co_return answered(McpRPCResponse::failure(std::nullopt, -32700, "Could not parse the request"));
    auto request = McpRPCRequest::parse(*value);
    if (!request)
        co_return answered(McpRPCResponse::failure(std::nullopt, -32600, "Malformed request"));
    // Only the daemon, recognised by the process at the other end of the unix socket, reaches the
    // internal tools: a token or a same-user socket alone does not.
    bool internalCaller = metadata.peerPID && internalCaller_ && internalCaller_(*metadata.peerPID);
    auto responding = respond(std::move(*request), std::move(metadata.context), internalCaller);
    auto response = co_await std::move(responding);
    if (!response)
        co_return McpDispatchOutcome{202, {}, true};
    co_return answered(*response);
}

Async<std::optional<McpRPCResponse>>
McpMessageDispatcher::respond(McpRPCRequest request, McpRequestContext context, bool internalCaller) {
    const auto& method = request.method;
    if (method == "notifications/initialized" || method == "notifications/cancelled" ||
        method == "initialized")
        co_return std::nullopt;
    McpRPCResponse response;
    response.id = request.id;
    if (method == "initialize") {
        response.result =
            JSONValue::Object{{"protocolVersion", std::string(protocolVersion)},
                              {"capabilities", JSONValue::Object{{"tools", JSONValue::Object{}}}},
                              {"serverInfo", JSONValue::Object{{"name", "Zentrova"}, {"version", "1.0.0"}}}};
    } else if (method == "ping") {
        response.result = JSONValue::Object{};
    } else if (method == "tools/list") {
        response.result = McpToolCatalog::toolsListResult();
    } else if (method == "tools/call") {
        auto calling = callTool(std::move(request), std::move(context), internalCaller);
        response = co_await std::move(calling);
    } else {
        response.error = McpRPCErrorPayload{-32601, "Unsupported method: " + method};
    }
    co_return response;
}

Async<McpRPCResponse> McpMessageDispatcher::callTool(McpRPCRequest request, McpRequestContext context,
                                                     bool internalCaller) {
    McpRPCResponse response;
    response.id = request.id;
    const JSONValue* name = request.params ? (*request.params)["name"] : nullptr;
    if (name == nullptr || name->stringValue() == nullptr || name->stringValue()->empty()) {
        response.error = McpRPCErrorPayload{-32602, "tools/call needs a name"};
        co_return response;
    }
    std::string toolName = *name->stringValue();
    std::optional<JSONValue> arguments;
    if (auto value = (*request.params)["arguments"])
        arguments = *value;
    if (toolName != internalInstallTool) {
        auto calling = router_->call(toolName, std::move(arguments), std::move(context));
        response.result = (co_await std::move(calling)).json();
        co_return response;
    }
    std::optional<McpToolResult> result;
    if (internalCaller && !context.sessionId && !context.agent && internalTools_) {
        auto calling = internalTools_(toolName, std::move(arguments));
        result = co_await std::move(calling);
    }
    if (!result)
        result = McpToolResult::failure("Unsupported tool: " + toolName);
    response.result = result->json();
    co_return response;
}

} // namespace zentrova::app::mcp
