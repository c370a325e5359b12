#pragma once
// The watch's own client of the relay, for when the phone is out of reach: it acts only on the
// sessions of the phone's grant, with the grant's server URL, token and session keys. It reads the
// granted sessions (HTTP), sends sealed messages (HTTP) and sends sealed decisions and aborts as
// session remote calls, one realtime connection each. A plain value without state between calls.

#include "platform/http/HttpRequest.hpp"
#include "platform/http/HttpResponse.hpp"
#include "platform/runtime/Async.hpp"
#include "watchdirect/WatchDirectAgentState.hpp"
#include "watchdirect/WatchDirectError.hpp"
#include "watchdirect/WatchDirectGrant.hpp"
#include "watchdirect/WatchDirectSocket.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::platform {
class HttpSession;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::watchdirect {

/// Sends one request and returns the answer, whatever its status.
class WatchDirectHTTP {
public:
    WatchDirectHTTP() = default;
    WatchDirectHTTP(const WatchDirectHTTP&) = delete;
    WatchDirectHTTP& operator=(const WatchDirectHTTP&) = delete;
    virtual ~WatchDirectHTTP() = default;
    virtual platform::Async<platform::HttpResponse> send(platform::HttpRequest request) = 0;
};

/// The production transport over the platform's HTTP session: an 8 s limit without progress and a
/// 15 s limit for the whole request; every failure of the transfer is `offline`.
class URLSessionWatchDirectHTTP final : public WatchDirectHTTP {
public:
    static constexpr std::chrono::seconds requestLimit{8};
    static constexpr std::chrono::seconds resourceLimit{15};
    /// Without a session: one that fails at once without a network, with the two limits.
    explicit URLSessionWatchDirectHTTP(std::shared_ptr<platform::HttpSession> session = nullptr,
                                       platform::Sleeper* sleeper = nullptr);
    platform::Async<platform::HttpResponse> send(platform::HttpRequest request) override;
    const std::shared_ptr<platform::HttpSession>& session() const { return session_; }

private:
    std::shared_ptr<platform::HttpSession> session_;
    platform::Sleeper* sleeper_;
};

struct WatchDirectClient {
    static constexpr std::string_view clientHeader = "watchos/1.0.0";
    static constexpr int activeSessionLimit = 30;

    using SocketFactory = std::function<std::shared_ptr<WatchDirectSocket>()>;

    WatchDirectGrant grant;
    std::shared_ptr<WatchDirectHTTP> http;
    SocketFactory socketFactory;
    double rpcTimeout = 0;
    /// What the remote calls' time limits are measured on (the system's timers unless given).
    platform::Sleeper* sleeper = nullptr;

    WatchDirectClient(WatchDirectGrant grant, std::shared_ptr<WatchDirectHTTP> http, double rpcTimeout,
                      SocketFactory socketFactory, platform::Sleeper* sleeper = nullptr);

    /// The granted sessions in the server's order, then the granted ones it did not list (inactive,
    /// requests unknown). Throws WatchDirectError.
    platform::Async<std::vector<WatchDirectSessionState>> fetchStates() const;
    platform::Async<void> sendMessage(std::string text, std::string sessionId, std::string localId) const;
    platform::Async<void> decide(std::string sessionId, std::string approvalId, bool approve) const;
    platform::Async<void> abort(std::string sessionId) const;

    /// The wording of a refused remote call: the computer is offline, or try again.
    static std::string rpcMessage(std::string_view relayError);

private:
    using QueryItems = std::vector<std::pair<std::string, std::string>>;
    platform::Async<std::string> call(std::string method, std::string path, QueryItems query,
                                      std::optional<std::string> body) const;
    platform::Async<void> remoteCall(std::string sessionId, std::string name, std::string params) const;
};

} // namespace zentrova::watchdirect
