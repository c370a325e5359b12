/*
 * Sends one command as a POST and sorts the outcome into a JSON value or an McpServiceError. The
 * providers supply the address and token, makeRequest builds the request from them, and
 * DaemonControlAuth::perform sends it over the transport. No reply, a refusal, an unreadable
 * success and a reported error each take their own branch in call.
 */
#include "app/MCP/McpDaemonControlClient.hpp"

#include "app/Daemon/DaemonControlAuth.hpp"
#include "app/Daemon/DaemonControlTransport.hpp"
#include "app/MCP/McpServiceError.hpp"
#include "platform/http/SystemHttpSession.hpp"

using zentrova::platform::Async;

namespace zentrova::app::mcp {

McpDaemonControlClient McpDaemonControlClient::forStateFile(std::filesystem::path stateFile,
                                                            std::shared_ptr<DaemonControlTransport> transport,
                                                            std::chrono::duration<double> timeout) {
    McpDaemonControlClient client;
    // The path is captured by value, so the providers outlive this function's argument.
    client.baseURLProvider = [stateFile]() -> std::optional<platform::Url> {
        auto endpoint = DaemonControlAuth::endpoint(stateFile);
        return endpoint ? std::optional<platform::Url>(endpoint->baseURL) : std::nullopt;
    };
    client.tokenProvider = [stateFile]() -> std::optional<std::string> {
        auto endpoint = DaemonControlAuth::endpoint(stateFile);
        return endpoint ? endpoint->token : std::nullopt;
    };
    client.transport = std::move(transport);
    client.timeout = timeout;
    return client;
}

std::shared_ptr<DaemonControlTransport> McpDaemonControlClient::defaultTransport() {
    // Built at the first call and then shared; initialization of a local static is thread-safe.
    static const std::shared_ptr<DaemonControlTransport> shared =
        DaemonControlAuth::transport(std::make_shared<platform::SystemHttpSession>());
    return shared;
}

Async<JSONValue> McpDaemonControlClient::call(std::string command, JSONValue body) const {
    // Keeps this, so the client must stay alive until the awaited call has ended.
    auto readEndpoint = [this]() -> std::optional<DaemonControlAuth::Endpoint> {
        auto base = baseURLProvider ? baseURLProvider() : std::nullopt;
        if (!base)
            return std::nullopt;
        // A missing token does not stop the command; the endpoint goes on without one.
        return DaemonControlAuth::Endpoint{*base, tokenProvider ? tokenProvider() : std::nullopt};
    };
    auto payload = body.serialized();
    auto timeoutInterval = timeout;
    // Takes the endpoint as an argument, so each request is built with the address and token it is
    // given. command and payload are held by reference and live in the coroutine's frame while
    // perform is awaited.
    auto makeRequest =
        [&command, &payload, timeoutInterval](
            const DaemonControlAuth::Endpoint& endpoint) -> std::optional<platform::HttpRequest> {
        auto url = endpoint.baseURL.resolving(command);
        if (!url)
            return std::nullopt;
        platform::HttpRequest request(*url, "POST");
        request.headers.set("Content-Type", "application/json; charset=utf-8");
        request.body = payload;
        request.timeoutInterval = timeoutInterval;
        DaemonControlAuth::authorize(request, endpoint.token);
        return request;
    };
    // Stays empty when there is no transport or sending throws; both end as notRunning.
    std::optional<DaemonControlAuth::Reply> reply;
    if (transport) {
        try {
            auto sending = DaemonControlAuth::perform(readEndpoint, makeRequest, *transport);
            reply = co_await std::move(sending);
        } catch (const platform::CancellationError&) {
            // Has to be caught ahead of std::exception, or a cancelled call could be reported as a
            // stopped service.
            throw;
        } catch (const std::exception&) {
            reply.reset();
        }
    }
    if (!reply)
        throw McpServiceError::unavailable(notRunning);
    if (reply->status == 401 || reply->status == 403)
        throw McpServiceError::unavailable(refused);
    if (reply->status >= 200 && reply->status <= 299) {
        auto value = JSONValue::tryParse(reply->body);
        // A success status with a body that is not JSON is still a failure.
        if (!value)
            throw McpServiceError::unavailable(unrecognized);
        co_return std::move(*value);
    }
    // Other statuses pass on the daemon's own words if there are any: 500 with {"error":"bad
    // rule"} is rejected with "bad rule", while 404 with an empty or non-string "error" falls
    // through to notRunning.
    if (auto value = JSONValue::tryParse(reply->body)) {
        auto error = (*value)["error"];
        if (error != nullptr && error->stringValue() != nullptr && !error->stringValue()->empty())
            throw McpServiceError::rejected(*error->stringValue());
    }
    throw McpServiceError::unavailable(notRunning);
}

} // namespace zentrova::app::mcp
