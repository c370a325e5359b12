#pragma once
// Reads one HTTP/1.1 request from the bytes of a connection as they arrive: a header block of at most
// 16 KiB (plus one read), a Content-Length of at most 1 MiB, no chunked bodies. Pure: the listener
// feeds it what each read gave and writes the answer; tests feed it tables.

#include "app/MCP/McpHTTPRequest.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app::mcp {

struct McpHTTPRequestRead {
    enum class Kind { request, payloadTooLarge, malformed };
    Kind kind = Kind::malformed;
    McpHTTPRequest request;
};

class McpHTTPRequestParser {
public:
    static constexpr std::size_t readSize = 65536;
    static constexpr std::size_t maxHeaderBytes = 16384;
    static constexpr std::size_t maxBodyBytes = 1048576;

    /// The outcome once the bytes so far decide it; nothing while more are needed.
    std::optional<McpHTTPRequestRead> feed(std::string_view bytes);
    /// The stream ended, failed or timed out before the request was whole.
    static McpHTTPRequestRead interrupted() { return {}; }

    /// The bytes of a whole response: status line, Content-Type, Content-Length, any extra headers,
    /// "Connection: close", then the body.
    static std::string write(const McpHTTPResponse& response);
    static std::string reason(int status);

private:
    std::optional<McpHTTPRequestRead> readHead(std::size_t end);

    std::string buffer_;
    bool haveHead_ = false;
    std::size_t contentLength_ = 0;
    McpHTTPRequest request_;
};

} // namespace zentrova::app::mcp
