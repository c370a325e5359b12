#pragma once
// "endpoint.json" of the MCP endpoint directory: how other programs on the computer reach the local MCP
// server and where its token lies; and what one publication gives back.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpEndpointFile {
    std::int64_t version = 1;
    std::string kind;
    std::optional<std::string> url;
    std::optional<std::string> socket;
    std::string tokenFile;
    std::optional<std::int64_t> pid;
    std::optional<std::int64_t> startedAt;

    /// One compact JSON object; absent optional fields are left out.
    std::string encode() const;
    /// Nothing unless "version", "kind" and "tokenFile" are there with their kinds.
    static std::optional<McpEndpointFile> decode(const std::string& text);

    friend bool operator==(const McpEndpointFile&, const McpEndpointFile&) = default;
};

struct McpEndpoint {
    McpEndpointFile file;
    std::string token;
    friend bool operator==(const McpEndpoint&, const McpEndpoint&) = default;
};

} // namespace zentrova::app::mcp
