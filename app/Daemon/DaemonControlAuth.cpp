/*
 * Locates the daemon through its state file, builds an authorized request and sends it, with one
 * more try after a 401. send() packs the file reading and the request building into two callables,
 * and perform() runs them in the order read, build, send. Because perform() knows neither the file
 * nor the request's details, it can be driven with other callables. A missing result means nothing
 * was sent; a transport failure travels on as an exception.
 */
#include "app/Daemon/DaemonControlAuth.hpp"

#include "app/Daemon/DaemonControlSessionTransport.hpp"
#include "platform/Json.hpp"
#include "platform/http/SystemHttpSession.hpp"

namespace zentrova::app {

std::string DaemonControlAuth::Endpoint::description() const {
    return "DaemonControlEndpoint(" + baseURL.string() + ", token: " + (token ? "[redacted]" : "absent") +
           ")";
}

std::optional<DaemonControlAuth::Endpoint>
DaemonControlAuth::endpoint(const std::filesystem::path& stateFile) {
    auto json = platform::json::readObjectFile(stateFile);
    if (!json)
        return std::nullopt;
    std::optional<std::int64_t> port;
    std::optional<std::string> token;
    try {
        port = platform::json::optionalInt(*json, "httpPort");
        token = platform::json::optionalString(*json, "controlToken");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!port || *port < 1)
        return std::nullopt;
    auto base = platform::Url::parse("http://127.0.0.1:" + std::to_string(*port) + "/");
    if (!base)
        return std::nullopt;
    // An empty token becomes an absent one, so description() reports it as absent too.
    if (token && token->empty())
        token.reset();
    return Endpoint{*base, token};
}

std::shared_ptr<DaemonControlTransport>
DaemonControlAuth::transport(std::shared_ptr<platform::HttpSession> session) {
    return std::make_shared<DaemonControlSessionTransport>(std::move(session));
}

DaemonControlTransport& DaemonControlAuth::sharedTransport() {
    // Built on the first call, and only once even when several threads arrive together, as the
    // language guarantees for local statics.
    static const std::shared_ptr<DaemonControlTransport> shared =
        transport(std::make_shared<platform::SystemHttpSession>());
    return *shared;
}

void DaemonControlAuth::authorize(Request& request, const std::optional<std::string>& token) {
    if (!token || token->empty())
        return;
    request.headers.set("Authorization", "Bearer " + *token);
}

// The callables are taken by value so that they live in the coroutine's frame across suspensions;
// the transport is only referenced and must outlive the operation.
platform::Async<std::optional<DaemonControlAuth::Reply>>
DaemonControlAuth::perform(ReadEndpoint readEndpoint, MakeRequest makeRequest,
                           DaemonControlTransport& transport) {
    auto first = readEndpoint();
    if (!first)
        co_return std::nullopt;
    auto request = makeRequest(*first);
    if (!request)
        co_return std::nullopt;
    auto firstSend = transport.send(std::move(*request));
    Reply reply = co_await std::move(firstSend);
    // Any other status, a 500 or a 0 included, is an answer for the caller to judge and is not
    // retried.
    if (reply.status != 401)
        co_return reply;
    // The daemon may have restarted with a new port or token: read the file once more and resend.
    auto second = readEndpoint();
    // The 401 is handed back rather than nothing, since a request did go out and was refused.
    if (!second)
        co_return Reply{401, reply.body};
    auto retry = makeRequest(*second);
    if (!retry)
        co_return Reply{401, reply.body};
    auto secondSend = transport.send(std::move(*retry));
    // Returned whatever its status, so a second 401 ends here instead of looping.
    co_return co_await std::move(secondSend);
}

platform::Async<std::optional<DaemonControlAuth::Reply>>
DaemonControlAuth::send(std::filesystem::path stateFile, std::string path, std::string method,
                        std::optional<std::string> body, std::chrono::milliseconds timeout,
                        DaemonControlTransport& transport) {
    ReadEndpoint read = [stateFile] { return endpoint(stateFile); };
    // Captures copies and copies the body into each request, because perform() may call this
    // twice. A path that does not resolve gives no request.
    MakeRequest make = [path, method, body, timeout](const Endpoint& endpoint) -> std::optional<Request> {
        auto url = endpoint.baseURL.resolving(path);
        if (!url)
            return std::nullopt;
        Request request(*url, method);
        request.timeoutInterval = timeout;
        if (body) {
            request.headers.set("Content-Type", "application/json");
            request.body = body;
        }
        authorize(request, endpoint.token);
        return request;
    };
    auto operation = perform(std::move(read), std::move(make), transport);
    co_return co_await std::move(operation);
}

} // namespace zentrova::app
