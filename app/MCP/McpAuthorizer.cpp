#include "app/MCP/McpAuthorizer.hpp"

#include "app/MCP/McpEndpointStore.hpp"
#include "app/MCP/McpSocket.hpp"

namespace zentrova::app::mcp {

bool McpAuthorizer::authorize(const McpRequestMetadata& metadata, const std::optional<std::string>& token) {
    if (metadata.peerUID)
        return metadata.expectedUID && *metadata.expectedUID == *metadata.peerUID;
    if (metadata.origin && !metadata.origin->empty())
        return false;
    if (!metadata.bearerToken || !token || token->empty())
        return false;
    if (!McpEndpointStore::constantTimeEquals(*metadata.bearerToken, *token))
        return false;
    return hostIsLoopback(metadata.host);
}

bool McpAuthorizer::hostIsLoopback(const std::optional<std::string>& host) {
    if (!host || host->empty())
        return false;
    auto name = hostName(*host);
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name == McpLoopback::ipv4 || name == "::1" || name == "localhost";
}

std::string McpAuthorizer::hostName(std::string_view authority) {
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::string(authority);
        return std::string(authority.substr(1, close - 1));
    }
    auto colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return std::string(authority);
    return std::string(authority.substr(0, colon));
}

} // namespace zentrova::app::mcp
