#pragma once
// The application's one client of the daemon's loopback control server. It reads the endpoint and the
// bearer token from "daemon.state.json" at every request (never cached), sends through a pluggable
// transport and hands back the raw status and body; a 401 makes it read the file once more and resend
// once, so a daemon restarted with a new port or token is picked up without notice.

#include "app/Daemon/DaemonControlTransport.hpp"
#include "platform/Url.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

struct DaemonControlAuth {
    using Reply = DaemonControlReply;
    using Request = platform::HttpRequest;

    struct Endpoint {
        /// Always "http://127.0.0.1:<port>/".
        platform::Url baseURL;
        /// Absent when the state file has none or an empty one; requests then carry no Authorization.
        std::optional<std::string> token;
        /// "DaemonControlEndpoint(<base>, token: [redacted])" or "..., token: absent)"; never the token.
        std::string description() const;
    };

    /// The endpoint named by the state file; nothing when it cannot be read, is malformed, or has no
    /// port of 1 or more.
    static std::optional<Endpoint> endpoint(const std::filesystem::path& stateFile);
    /// Sets "Authorization: Bearer <token>" unless the token is absent or empty.
    static void authorize(Request& request, const std::optional<std::string>& token);

    using ReadEndpoint = std::function<std::optional<Endpoint>()>;
    using MakeRequest = std::function<std::optional<Request>(const Endpoint&)>;
    /// Nothing when no endpoint or no request can be made (nothing is sent). Rethrows the transport's
    /// failure. At most two requests: a 401 is retried once with a freshly read endpoint.
    static platform::Async<std::optional<Reply>> perform(ReadEndpoint readEndpoint, MakeRequest makeRequest,
                                                         DaemonControlTransport& transport);
    /// A transport over `session`.
    static std::shared_ptr<DaemonControlTransport> transport(std::shared_ptr<platform::HttpSession> session);
    /// The process's transport over a session of its own, for the application's probes.
    static DaemonControlTransport& sharedTransport();

    /// `perform` with the state file's endpoint and a request for `path` with `method`, an optional
    /// JSON body and the time-out.
    static platform::Async<std::optional<Reply>> send(std::filesystem::path stateFile, std::string path,
                                                      std::string method, std::optional<std::string> body,
                                                      std::chrono::milliseconds timeout,
                                                      DaemonControlTransport& transport);
};

} // namespace zentrova::app
