#pragma once
// Whether a caller may talk to the local MCP server at all: a unix socket peer of the application's
// own user, or an HTTP caller with the endpoint token, a loopback Host and no Origin (a web page in a
// browser always sends one).

#include "app/MCP/McpRequestMetadata.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app::mcp {

struct McpAuthorizer {
    static bool authorize(const McpRequestMetadata& metadata, const std::optional<std::string>& token);
    /// "127.0.0.1", "::1" or "localhost" (any case), with or without a port.
    static bool hostIsLoopback(const std::optional<std::string>& host);
    /// The text inside "[…]", else the text before the last ":".
    static std::string hostName(std::string_view authority);
};

} // namespace zentrova::app::mcp
