#pragma once
// The watch's one-shot realtime remote call: one socket per call, the Engine.IO 4 / Socket.IO
// handshake with token authentication, exactly one "rpc-call" event with acknowledgement id 1, its
// answer, and the socket closed again. Pure packet functions and one connection loop; the socket is
// injected.

#include "platform/Error.hpp"
#include "platform/Url.hpp"
#include "platform/runtime/Async.hpp"
#include "watchdirect/WatchDirectSocket.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::platform {
class Sleeper;
}

namespace zentrova::watchdirect {

class SocketIOLiteError : public Error {
public:
    enum class Code { connectRejected, rpc, invalidURL, timeout, closed, malformed };
    /// `detail` is the server's reason (connectRejected) or error (rpc); empty for the other cases.
    explicit SocketIOLiteError(Code c, std::string detail = {});
    bool operator==(const SocketIOLiteError& other) const {
        return code == other.code && detail == other.detail;
    }
    Code code;
    std::string detail;
};

struct SocketIOLite {
    static constexpr std::string_view path = "/v1/updates/";
    static constexpr std::string_view ackID = "1";

    /// The realtime URL below the server URL: wss for https and wss; ws for http and ws, but only to a
    /// loopback address (the token must not cross a network in the clear); query "EIO=4&transport=websocket".
    static std::optional<platform::Url> engineURL(const platform::Url& serverURL);
    /// "40" and {"appState":"background","clientType":"user-scoped","peltoClient":…,"token":…}, slashes
    /// escaped.
    static std::string connectPacket(std::string_view token, std::string_view client);
    /// "421" and ["rpc-call",{"method":…,"params":…}], slashes escaped.
    static std::string eventPacket(std::string_view method, std::string_view params);
    /// The "message" text of a connect-error payload, else "refused".
    static std::string message(std::string_view connectErrorPayload);
    /// The "result" text of an acknowledgement payload. Throws rpc (the "error" text, else "RPC call
    /// failed") or malformed.
    static std::string parseAck(std::string_view payload);
    /// The time limit as the sleeper takes it: a negative or non-finite number is 0, one past what a
    /// duration holds is capped.
    static std::chrono::nanoseconds limit(double seconds);

    /// One remote call on a fresh, unopened socket; returns the acknowledged result text. Throws
    /// invalidURL before touching the socket, otherwise whatever ended the call (timeout at the
    /// limit, measured on `sleeper`). The socket is closed when the call returns, and at once when
    /// the calling task is cancelled.
    static platform::Async<std::string> rpcCall(const platform::Url& serverURL, std::string token,
                                                std::string method, std::string params, double timeout,
                                                std::string client, std::shared_ptr<WatchDirectSocket> socket,
                                                platform::Sleeper& sleeper);
};

} // namespace zentrova::watchdirect
