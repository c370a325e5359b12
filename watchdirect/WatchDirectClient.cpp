#include "watchdirect/WatchDirectClient.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "platform/Json.hpp"
#include "platform/http/HttpSession.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/text/Text.hpp"
#include "watchdirect/SocketIOLite.hpp"
#include "watchdirect/WatchDirectCrypto.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <set>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::watchdirect {

namespace {

using platform::Json;

const char* messageKey(WatchDirectError::Code code) {
    switch (code) {
    case WatchDirectError::Code::server:
        return "服务器暂时不可用";
    case WatchDirectError::Code::rejected:
        return "";
    case WatchDirectError::Code::unauthorized:
        return "需要 iPhone 同步后才能直连";
    case WatchDirectError::Code::offline:
        return "无法连接服务器";
    case WatchDirectError::Code::malformed:
        return "服务器返回异常";
    case WatchDirectError::Code::noKey:
        return "请在 iPhone 上处理";
    }
    return "无法连接服务器";
}

const char* logText(WatchDirectError::Code code) {
    switch (code) {
    case WatchDirectError::Code::server:
        return "the relay answered with an error status";
    case WatchDirectError::Code::rejected:
        return "the remote call was refused";
    case WatchDirectError::Code::unauthorized:
        return "the relay refused the grant's token";
    case WatchDirectError::Code::offline:
        return "the relay could not be reached";
    case WatchDirectError::Code::malformed:
        return "the relay's answer does not read, or no request URL";
    case WatchDirectError::Code::noKey:
        return "no key for the session";
    }
    return "direct link failed";
}

/// Unreserved characters stay, everything else is percent-encoded.
std::string percentEncoded(std::string_view text) {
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

/// The pending value of one listed session, by the rules of the active-sessions read.
std::optional<std::vector<WatchDirectRequest>> pendingOf(const Json& session, const std::string& id,
                                                         const platform::Bytes& key) {
    auto state = session.find("agentState");
    const bool empty = state == session.end() || state->is_null();
    if (!empty && state->is_string()) {
        const auto& text = state->get_ref<const std::string&>();
        if (kit::Base64Coding::isStrict(text)) {
            try {
                const auto plain = WatchDirectCrypto::decrypt(kit::Base64Coding::decode(text), key);
                return WatchDirectAgentState::pendingRequests(platform::textOf(plain), id);
            } catch (const WatchDirectCryptoError&) {
                // A state that does not open under the granted key is unknown, not a failed read.
            }
        }
    }
    if (empty)
        return std::vector<WatchDirectRequest>{};
    return std::nullopt;
}

} // namespace

WatchDirectError::WatchDirectError(Code c, int status_, std::string text_)
    : Error(c == Code::server ? std::string(logText(c)) + " " + std::to_string(status_)
                              : std::string(logText(c)))
    , code(c)
    , status(status_)
    , text(std::move(text_)) {}

std::string WatchDirectError::message() const {
    if (code == Code::rejected)
        return text;
    return watch::trWatch(messageKey(code));
}

URLSessionWatchDirectHTTP::URLSessionWatchDirectHTTP(std::shared_ptr<platform::HttpSession> session,
                                                     platform::Sleeper* sleeper)
    : session_(std::move(session))
    , sleeper_(sleeper != nullptr ? sleeper : &platform::SystemSleeper::shared()) {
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
        throw;
    } catch (const Error&) {
        // No network, a time-out, a refused connection or a cancelled transfer: the relay is out of reach.
        throw WatchDirectError(WatchDirectError::Code::offline);
    }
    if (!response)
        throw WatchDirectError(WatchDirectError::Code::offline);
    co_return std::move(*response);
}

WatchDirectClient::WatchDirectClient(WatchDirectGrant grant_, std::shared_ptr<WatchDirectHTTP> http_,
                                     double rpcTimeout_, SocketFactory socketFactory_,
                                     platform::Sleeper* sleeper_)
    : grant(std::move(grant_))
    , http(std::move(http_))
    , socketFactory(std::move(socketFactory_))
    , rpcTimeout(rpcTimeout_)
    , sleeper(sleeper_) {}

std::string WatchDirectClient::rpcMessage(std::string_view relayError) {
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
    if (url.path.ends_with('/'))
        url.path.pop_back();
    url.path += path;
    url.query.clear();
    for (const auto& [name, value] : query) {
        if (!url.query.empty())
            url.query += '&';
        url.query += percentEncoded(name) + "=" + percentEncoded(value);
    }
    auto rebuilt = platform::Url::parse(url.string());
    if (!rebuilt)
        throw WatchDirectError(WatchDirectError::Code::malformed);

    platform::HttpRequest request(std::move(*rebuilt), std::move(method));
    request.timeoutInterval = std::chrono::seconds(60);
    request.headers.add("Authorization", "Bearer " + grant.token);
    request.headers.add("X-Pelto-Client", std::string(clientHeader));
    if (body) {
        request.body = std::move(*body);
        request.headers.add("Content-Type", "application/json");
    }
    platform::HttpResponse response = co_await http->send(std::move(request));
    if (response.status >= 200 && response.status <= 299)
        co_return std::move(response.body);
    if (response.status == 401 || response.status == 403)
        throw WatchDirectError(WatchDirectError::Code::unauthorized);
    throw WatchDirectError::server(response.status);
}

platform::Async<std::vector<WatchDirectSessionState>> WatchDirectClient::fetchStates() const {
    // Arguments built before the await: g++ 12 cannot copy literal arrays into a coroutine frame.
    std::string method = "GET";
    std::string path = "/v2/sessions/active";
    QueryItems query{{"limit", std::to_string(activeSessionLimit)}};
    const std::string body =
        co_await call(std::move(method), std::move(path), std::move(query), std::nullopt);
    auto root = platform::json::tryParse(body);
    if (!root || !root->is_object())
        throw WatchDirectError(WatchDirectError::Code::malformed);
    auto list = root->find("sessions");
    if (list == root->end() || !list->is_array())
        throw WatchDirectError(WatchDirectError::Code::malformed);
    for (const Json& session : *list)
        if (!session.is_object())
            throw WatchDirectError(WatchDirectError::Code::malformed);

    std::vector<WatchDirectSessionState> states;
    std::set<std::string> listed;
    for (const Json& session : *list) {
        auto idValue = session.find("id");
        if (idValue == session.end() || !idValue->is_string())
            continue;
        const std::string id = idValue->get<std::string>();
        auto key = grant.key(id);
        if (!key)
            continue; // the watch holds no key for it
        auto activeValue = session.find("active");
        const bool active =
            activeValue == session.end() || !activeValue->is_boolean() || activeValue->get<bool>();
        states.push_back({id, active, pendingOf(session, id, *key)});
        listed.insert(id);
    }
    for (const auto& entry : grant.sessions) {
        if (listed.insert(entry.id).second)
            states.push_back({entry.id, false, std::nullopt});
    }
    co_return states;
}

platform::Async<void> WatchDirectClient::sendMessage(std::string text, std::string sessionId,
                                                     std::string localId) const {
    auto key = grant.key(sessionId);
    if (!key)
        throw WatchDirectError(WatchDirectError::Code::noKey);
    const std::string content = WatchDirectCrypto::userMessageContent(text, *key);
    const Json body = {{"messages", Json::array({{{"content", content}, {"localId", localId}}})}};
    std::string method = "POST";
    std::string path = "/v3/sessions/" + sessionId + "/messages";
    co_await call(std::move(method), std::move(path), {}, platform::json::writeCompact(body));
}

platform::Async<void> WatchDirectClient::decide(std::string sessionId, std::string approvalId,
                                                bool approve) const {
    auto key = grant.key(sessionId);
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
    std::string params = WatchDirectCrypto::abortParams(*key);
    std::string name = "abort";
    co_await remoteCall(std::move(sessionId), std::move(name), std::move(params));
}

platform::Async<void> WatchDirectClient::remoteCall(std::string sessionId, std::string name,
                                                    std::string params) const {
    std::exception_ptr failure;
    try {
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
        std::rethrow_exception(failure);
    } catch (const SocketIOLiteError& e) {
        if (e.code == SocketIOLiteError::Code::rpc)
            throw WatchDirectError::rejected(rpcMessage(e.detail));
        if (e.code == SocketIOLiteError::Code::connectRejected &&
            platform::text::lowercased(e.detail).find("token") != std::string::npos)
            throw WatchDirectError(WatchDirectError::Code::unauthorized);
        throw WatchDirectError(WatchDirectError::Code::offline);
    } catch (...) {
        if (platform::isCancellation(failure))
            throw platform::CancellationError();
        throw WatchDirectError(WatchDirectError::Code::offline);
    }
}

} // namespace zentrova::watchdirect
