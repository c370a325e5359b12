#pragma once
// What the dispatcher gives a listener to write for one request.

#include <string>
#include <string_view>

namespace zentrova::app::mcp {

struct McpDispatchOutcome {
    int status = 200;
    std::string body;
    /// Nothing is written back on the unix socket.
    bool isNotification = false;

    static constexpr std::string_view unauthorizedBody =
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"Unauthorized request"}})";
    static McpDispatchOutcome unauthorized() { return {401, std::string(unauthorizedBody), false}; }

    friend bool operator==(const McpDispatchOutcome&, const McpDispatchOutcome&) = default;
};

} // namespace zentrova::app::mcp
