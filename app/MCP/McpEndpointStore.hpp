#pragma once
// The MCP endpoint directory: prepares it owner-only, publishes a fresh token and then the endpoint
// file (both written atomically, links refused), reads the token back for every authorisation, and
// removes what it published. The entries on disk are its only state; one lock serialises its
// operations, so a request never sees a half-written token.

#include "app/MCP/McpEndpointFile.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace zentrova::app::mcp {

class McpEndpointStore {
public:
    static constexpr std::string_view endpointName = "endpoint.json";
    static constexpr std::string_view tokenName = "token";
    static constexpr std::string_view socketName = "mcp.sock";

    /// The application's endpoint directory: "mcp" in its data folder (Application Support/Zentrova).
    static std::filesystem::path applicationDirectory();

    /// Touches nothing on disk.
    explicit McpEndpointStore(std::filesystem::path directory);
    McpEndpointStore(const McpEndpointStore&) = delete;
    McpEndpointStore& operator=(const McpEndpointStore&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path tokenPath() const { return directory_ / tokenName; }
    std::filesystem::path socketPath() const { return directory_ / socketName; }
    std::filesystem::path endpointPath() const { return directory_ / endpointName; }

    /// Creates the directory when missing and sets it to 0700. Throws McpEndpointError.
    std::filesystem::path ensureDirectory();
    /// Writes a new token, then `file` with its version 1 and tokenFile set to the token path. Throws
    /// McpEndpointError; a failure of the endpoint file leaves the new token in place.
    McpEndpoint publish(const McpEndpointFile& file);
    /// Deletes the endpoint file, the token and the socket; never fails.
    void remove();
    /// The token on disk, trimmed; throws McpEndpointError(tokenMissing).
    std::string currentToken();

    /// Compares the bytes of both texts without an early exit (the length is not hidden).
    static bool constantTimeEquals(std::string_view a, std::string_view b);
    /// 64 lower-case hexadecimal digits of 32 secure random bytes.
    static std::string randomToken();
    /// Writes `bytes` to `target` through an exclusive temporary file beside it, fsync and rename,
    /// then sets `mode`. Throws McpEndpointError; a link at `target` is refused and left untouched.
    static void atomicWrite(std::string_view bytes, const std::filesystem::path& target, unsigned mode);

private:
    void ensureDirectoryLocked();
    std::string writeNewTokenLocked();

    const std::filesystem::path directory_;
    std::mutex lock_;
};

} // namespace zentrova::app::mcp
