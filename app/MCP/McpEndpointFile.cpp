/*
 * Converts the endpoint description to compact JSON and back. Encoding skips absent fields, and
 * decoding gives either a complete record or nothing, without throwing on malformed input.
 */
#include "app/MCP/McpEndpointFile.hpp"

#include "platform/Json.hpp"

namespace zentrova::app::mcp {

std::string McpEndpointFile::encode() const {
    platform::Json out = platform::Json::object();
    out["version"] = version;
    out["kind"] = kind;
    if (url)
        out["url"] = *url;
    if (socket)
        out["socket"] = *socket;
    out["tokenFile"] = tokenFile;
    if (pid)
        out["pid"] = *pid;
    if (startedAt)
        out["startedAt"] = *startedAt;
    return platform::json::writeCompact(out);
}

std::optional<McpEndpointFile> McpEndpointFile::decode(const std::string& text) {
    auto json = platform::json::tryParse(text);
    // Valid JSON that is not an object, such as [] or 3, is refused before fields are looked up.
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        McpEndpointFile file;
        // The number itself is not checked, so a file with version 2 decodes too.
        file.version = platform::json::requiredInt(*json, "version");
        file.kind = platform::json::requiredString(*json, "kind");
        file.url = platform::json::optionalString(*json, "url");
        file.socket = platform::json::optionalString(*json, "socket");
        file.tokenFile = platform::json::requiredString(*json, "tokenFile");
        file.pid = platform::json::optionalInt(*json, "pid");
        file.startedAt = platform::json::optionalInt(*json, "startedAt");
        // Reached only when no field reader threw; otherwise the partly filled record is dropped.
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace zentrova::app::mcp
