#include "app/MCP/McpSessionExecutor.hpp"

#include "app/MCP/McpSocket.hpp"

namespace zentrova::app::mcp {

namespace {

std::string asciiLower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

std::optional<McpSessionExecutor> McpSessionExecutor::parse(const std::string& url,
                                                            const std::string& token) {
    if (token.empty())
        return std::nullopt;
    auto parsed = platform::Url::parse(url);
    if (!parsed || asciiLower(parsed->scheme) != McpLoopback::httpScheme)
        return std::nullopt;
    auto host = asciiLower(parsed->host);
    if (host != McpLoopback::ipv4 && host != "::1" && host != "localhost")
        return std::nullopt;
    if (!parsed->port)
        return std::nullopt;
    return McpSessionExecutor{std::move(*parsed), token};
}

} // namespace zentrova::app::mcp
