/*
 * Carries out the watch's four operations against the relay: session states and messages go over
 * HTTP, approvals and aborts over a one-shot socket call. The three that act on a session first
 * look up its key in the grant and build their payload with it, so without a key nothing is sent.
 * The HTTP adapter and the remote call translate lower-level failures into the client's own error
 * type; the remote call alone passes a cancellation on as a cancellation.
 */
#include "watchdirect/WatchDirectClient.hpp"

#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"
#include "watchdirect/SocketIOLite.hpp"
#include "watchdirect/WatchDirectActiveSessions.hpp"
#include "watchdirect/WatchDirectCrypto.hpp"
#include "watchkit/WatchKitResources.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::watchdirect {

namespace {

using platform::Json;

/// Unreserved characters stay, everything else is percent-encoded.
std::string percentEncoded(std::string_view text) {
    // Works on bytes, so a UTF-8 character gives one escape per byte: "é" becomes "%C3%A9". The
    // unsigned loop variable keeps c >> 4 between 0 and 15; a negative char would index outside
    // the digits.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

} // namespace

// The sleeper is kept as a bare pointer and must outlive this object; null selects the shared
// system sleeper.
URLSessionWatchDirectHTTP::URLSessionWatchDirectHTTP(std::shared_ptr<platform::HttpSession> session,
                                                     platform::Sleeper* sleeper)
    : session_(std::move(session))
    , sleeper_(sleeper != nullptr ? sleeper : &platform::SystemSleeper::shared()) {
    // Only the default session gets these settings; an injected one keeps its own configuration.
    if (!session_) {
        platform::HttpSessionConfiguration configuration;
        configuration.waitsForConnectivity = false;
        configuration.timeoutIntervalForRequest = requestLimit;
        session_ = std::make_shared<platform::SystemHttpSession>(configuration);
    }
}

platform::Async<platform::HttpResponse> URLSessionWatchDirectHTTP::send(platform::HttpRequest request) {
    std::optional<platform::HttpResponse> response;
    try {
        response = co_await session_->dataWithin(std::move(request), resourceLimit, *sleeper_);
    } catch (const WatchDirectError&) {
        // Passed on unchanged so that its code survives; the wider handler below reports
        // everything it catches as offline.
        throw;
    } catch (const Error&) {
        // No network, a time-out, a refused connection or a cancelled transfer: the relay is out of reach.
        throw WatchDirectError(WatchDirectError::Code::offline);
    }
    if (!response)
        throw WatchDirectError(WatchDirectError::Code::offline);
    co_return std::move(*response);
}

// A null sleeper is stored as it is and replaced by the shared one when a remote call runs. One
// that is given must outlive the client.
WatchDirectClient::WatchDirectClient(WatchDirectGrant grant_, std::shared_ptr<WatchDirectHTTP> http_,
                                     double rpcTimeout_, SocketFactory socketFactory_,
                                     platform::Sleeper* sleeper_)
    : grant(std::move(grant_))
    , http(std::move(http_))
    , socketFactory(std::move(socketFactory_))
    , rpcTimeout(rpcTimeout_)
    , sleeper(sleeper_) {}

std::string WatchDirectClient::rpcMessage(std::string_view relayError) {
    // Matches a part of the text in any letter case, so "Method Not Available" selects the message
    // about the offline computer and other errors the request to retry.
    if (platform::text::lowercased(relayError).find("not available") != std::string::npos)
        return watch::trWatch("电脑离线，无法处理");
    return watch::trWatch("没有处理成功，请重试");
}

platform::Async<std::string> WatchDirectClient::call(std::string method, std::string path, QueryItems query,
                                                     std::optional<std::string> body) const {
    // The request carries the account's token: never towards a server it could be read on the way to.
    if (!grant.serverURL || !WatchDirectTransportSecurity::protectsToken(*grant.serverURL))
        throw WatchDirectError(WatchDirectError::Code::malformed);
    platform::Url url = *grant.serverURL;
    // Prevents a double slash: the server path "/relay/" and "/v2/sessions/active" join to
    // "/relay/v2/sessions/active".
    if (url.path.ends_with('/'))
        url.path.pop_back();
    url.path += path;
    // A query on the granted URL is dropped; only the pairs passed in are sent.
    url.query.clear();
    for (const auto& [name, value] : query) {
        if (!url.query.empty())
            url.query += '&';
        url.query += percentEncoded(name) + "=" + percentEncoded(value);
    }
    // The assembled parts go through text once more, so the request carries only a URL that the
    // parser accepts as a whole.
    auto rebuilt = platform::Url::parse(url.string());
    if (!rebuilt)
        throw WatchDirectError(WatchDirectError::Code::malformed);

    platform::HttpRequest request(std::move(*rebuilt), std::move(method));
    request.timeoutInterval = std::chrono::seconds(60);
    request.headers.add("Authorization", "Bearer " + grant.token);
    request.headers.add("X-Pelto-Client", std::string(clientHeader));
    // Without a body, as in the session read, no content type is declared.
    if (body) {
        request.body = std::move(*body);
        request.headers.add("Content-Type", "application/json");
    }
    platform::HttpResponse response = co_await http->send(std::move(request));
    if (response.status >= 200 && response.status <= 299)
        co_return std::move(response.body);
    // These two mean that the relay refused the account; other statuses outside 200 to 299,
    // redirects included, are reported with their number.
    if (response.status == 401 || response.status == 403)
        throw WatchDirectError(WatchDirectError::Code::unauthorized);
    throw WatchDirectError::server(response.status);
}

platform::Async<std::vector<WatchDirectSessionState>> WatchDirectClient::fetchStates() const {
    // Arguments built before the await: g++ 12 cannot copy literal arrays into a coroutine frame.
    std::string method = "GET";
    std::string path = "/v2/sessions/active";
    QueryItems query{{"limit", std::to_string(activeSessionLimit)}};
    // Held in this frame because read takes only a view of it.
    const std::string body =
        co_await call(std::move(method), std::move(path), std::move(query), std::nullopt);
    co_return WatchDirectActiveSessions::read(body, grant);
}

platform::Async<void> WatchDirectClient::sendMessage(std::string text, std::string sessionId,
                                                     std::string localId) const {
    // Looked up before anything is sent, so a session without a key causes no traffic.
    auto key = grant.key(sessionId);
    if (!key)
        throw WatchDirectError(WatchDirectError::Code::noKey);
    const std::string content = WatchDirectCrypto::userMessageContent(text, *key);
    // The brace depth matters: with one pair fewer, the two name-value pairs would become separate
    // array elements instead of one message object.
    const Json body = {{"messages", Json::array({{{"content", content}, {"localId", localId}}})}};
    std::string method = "POST";
    std::string path = "/v3/sessions/" + sessionId + "/messages";
    co_await call(std::move(method), std::move(path), {}, platform::json::writeCompact(body));
}

platform::Async<void> WatchDirectClient::decide(std::string sessionId, std::string approvalId,
                                                bool approve) const {
    auto key = grant.key(sessionId);
    // The URL test protects the dereference in remoteCall. A missing URL counts as noKey here,
    // whereas call reports it as malformed.
    if (!key || !grant.serverURL)
        throw WatchDirectError(WatchDirectError::Code::noKey);
    std::string params = WatchDirectCrypto::permissionParams(approvalId, approve, *key);
    std::string name = "permission";
    co_await remoteCall(std::move(sessionId), std::move(name), std::move(params));
}

platform::Async<void> WatchDirectClient::abort(std::string sessionId) const {
    auto key = grant.key(sessionId);
    if (!key || !grant.serverURL)
        throw WatchDirectError(WatchDirectError::Code::noKey);
    // These parameters depend on the key alone; the session is named only in the method text that
    // remoteCall builds.
    std::string params = WatchDirectCrypto::abortParams(*key);
    std::string name = "abort";
    co_await remoteCall(std::move(sessionId), std::move(name), std::move(params));
}

// Expects grant.serverURL to be set, which both callers check first.
platform::Async<void> WatchDirectClient::remoteCall(std::string sessionId, std::string name,
                                                    std::string params) const {
    // C++ forbids co_await inside a catch handler, so the failure is stored and examined after the
    // handler has ended.
    std::exception_ptr failure;
    try {
        // The method joins session and name: "s1" and "abort" give "s1:abort". The factory is
        // asked for a socket on each call, since a socket serves only one. The returned text is
        // ignored; returning without an exception is the success.
        co_await SocketIOLite::rpcCall(*grant.serverURL, grant.token, sessionId + ":" + name,
                                       std::move(params), rpcTimeout, std::string(clientHeader),
                                       socketFactory(),
                                       sleeper != nullptr ? *sleeper : platform::SystemSleeper::shared());
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled caller may see the closed socket's failure first; it is still a cancellation.
    co_await platform::throwIfCancelled();
    try {
        // Rethrown so that the handlers can sort the stored failure by type.
        std::rethrow_exception(failure);
    } catch (const SocketIOLiteError& e) {
        if (e.code == SocketIOLiteError::Code::rpc)
            throw WatchDirectError::rejected(rpcMessage(e.detail));
        // Only a reason that mentions "token" counts as unauthorized: "Invalid token" does, while
        // the default reason "refused" falls through to offline, as do a timeout and a malformed
        // answer.
        if (e.code == SocketIOLiteError::Code::connectRejected &&
            platform::text::lowercased(e.detail).find("token") != std::string::npos)
            throw WatchDirectError(WatchDirectError::Code::unauthorized);
        throw WatchDirectError(WatchDirectError::Code::offline);
    } catch (...) {
        // Catches a cancellation that arrived as an exception although the check above let the
        // task continue.
        if (platform::isCancellation(failure))
            throw platform::CancellationError();
        throw WatchDirectError(WatchDirectError::Code::offline);
    }
}

} // namespace zentrova::watchdirect
