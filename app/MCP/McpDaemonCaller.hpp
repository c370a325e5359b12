#pragma once
// Recognises the daemon at the other end of the unix socket, for the tools only it may call: the
// peer's pid is the one in "daemon.state.json" and in the daemon's lock, and the live process with
// that pid started when the lock says (so a reused pid does not pass).

#include <cstdint>
#include <filesystem>

namespace zentrova::app::mcp {

struct McpDaemonCaller {
    /// `homeDataDirectory` holds "daemon.state.json" and "daemon.state.json.lock".
    static bool isDaemon(const std::filesystem::path& homeDataDirectory, std::int32_t pid);
};

} // namespace zentrova::app::mcp
