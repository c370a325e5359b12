#pragma once
// Where a calling agent's session accepts forwarded tool calls: an http endpoint on this computer's
// loopback with an explicit port, and the bearer token it expects.

#include "platform/Url.hpp"

#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpSessionExecutor {
    platform::Url url;
    std::string token;

    /// Nothing unless the token is non-empty and the URL is http on 127.0.0.1, ::1 or localhost (any
    /// case) with a port; path and query are kept.
    static std::optional<McpSessionExecutor> parse(const std::string& url, const std::string& token);

    friend bool operator==(const McpSessionExecutor& a, const McpSessionExecutor& b) {
        return a.url.string() == b.url.string() && a.token == b.token;
    }
};

} // namespace zentrova::app::mcp
