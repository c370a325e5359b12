#pragma once
// The socket primitives both MCP listeners share: binding the loopback TCP socket and the unix socket
// (stale entry replaced, owner-only mode, path bounded). The loopback names the server uses live beside
// them; the peer of a unix socket connection is platform/net/LocalSockets'.

#include "platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zentrova::app::mcp {

struct McpLoopback {
    static constexpr std::string_view httpScheme = "http";
    static constexpr std::string_view ipv4 = "127.0.0.1";
};

class McpSocketError : public Error {
public:
    enum class Code { createFailed, bindFailed, listenFailed, pathTooLong };
    McpSocketError(Code c, int number = 0);
    Code code;
    /// The error number of the failed call; 0 for `pathTooLong`.
    int errorNumber;
    friend bool operator==(const McpSocketError& a, const McpSocketError& b) {
        return a.code == b.code && a.errorNumber == b.errorNumber;
    }
};

struct McpSocket {
    /// The system's largest listen queue (the kernel caps it at net.core.somaxconn): a burst of
    /// connects waits in the queue instead of failing at once (unix) or waiting for SYN retries (TCP).
    static const int backlog;
    /// Longest unix socket path in UTF-8 bytes; kept below Linux's 108-byte sun_path so the same paths
    /// work wherever the endpoint file is read.
    static constexpr std::size_t maxUnixPathBytes = 103;

    struct Bound {
        int fd = -1;
        std::uint16_t port = 0;
    };
    /// A listening, non-blocking IPv4 stream socket on `host` (dotted quad); port 0 lets the system
    /// choose. Throws McpSocketError.
    static Bound bindTCP(const std::string& host, std::uint16_t port);
    /// A listening, non-blocking unix stream socket at `path`, mode 0600; whatever was at the path is
    /// deleted first. Throws McpSocketError.
    static int bindUnix(const std::string& path);
};

} // namespace zentrova::app::mcp
