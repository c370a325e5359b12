#pragma once
// One request as the MCP HTTP listener read it, and the answer its handler gives back.

#include <map>
#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpHTTPRequest {
    /// Upper case.
    std::string method;
    /// The request target without its query.
    std::string path;
    /// Lower-case names; a later header of the same name replaces the earlier value.
    std::map<std::string, std::string> headers;
    /// Exactly the declared length.
    std::string body;

    const std::string* header(const std::string& lowerCaseName) const {
        auto found = headers.find(lowerCaseName);
        return found == headers.end() ? nullptr : &found->second;
    }
};

struct McpHTTPResponse {
    int status = 200;
    std::string body;
    std::string contentType;
    /// Extra header lines, written after Content-Length ("Allow: POST").
    std::map<std::string, std::string> headers;
};

} // namespace zentrova::app::mcp
