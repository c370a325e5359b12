#pragma once
// The MCP side's client of the daemon's loopback control server: posts one JSON command and gives
// back the JSON reply, or a failure worded for the calling agent. The endpoint and token are asked for
// at every command, so a restarted daemon is found at once; a 401 is retried once (DaemonControlAuth).

#include "app/MCP/JSONValue.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {
class DaemonControlTransport;
}

namespace zentrova::app::mcp {

struct McpDaemonControlClient {
    static constexpr const char* notRunning =
        "The background service is not running on the computer. Try again later from the menu bar.";
    static constexpr const char* refused = "The background service on the computer refused the request. "
                                           "Restart it from the menu bar and try again.";
    static constexpr const char* unrecognized = "The background service returned an unrecognized result";

    /// "http://127.0.0.1:<port>/"; nothing while the daemon runs no control server.
    std::function<std::optional<platform::Url>()> baseURLProvider;
    std::shared_ptr<DaemonControlTransport> transport;
    std::chrono::duration<double> timeout{3.0};
    std::function<std::optional<std::string>()> tokenProvider;

    /// Providers that read "daemon.state.json" at every call.
    static McpDaemonControlClient
    forStateFile(std::filesystem::path stateFile, std::shared_ptr<DaemonControlTransport> transport,
                 std::chrono::duration<double> timeout = std::chrono::seconds(3));
    /// The process's shared transport over an HTTP session (test network isolation applies).
    static std::shared_ptr<DaemonControlTransport> defaultTransport();

    /// The reply as JSON; throws McpServiceError (unavailable or rejected).
    platform::Async<JSONValue> call(std::string command, JSONValue body) const;
};

} // namespace zentrova::app::mcp
