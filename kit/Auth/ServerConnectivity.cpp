#include "kit/Auth/ServerConnectivity.hpp"

#include "kit/API/PeltoAPI.hpp"
#include "kit/Auth/HttpConnectivityTransport.hpp"
#include "kit/Wire/ServerConnectivityError.hpp"
#include "platform/http/SystemHttpSession.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

static_assert(ServerConnectivity::clientValue == PeltoAPI::clientHeader);

ServerConnectivity::ServerConnectivity(std::shared_ptr<ConnectivityTransport> session)
    : session_(std::move(session)) {}

std::shared_ptr<ConnectivityTransport> ServerConnectivity::probeSession() {
    platform::HttpSessionConfiguration configuration;
    configuration.timeoutIntervalForRequest = std::chrono::seconds(8);
    configuration.waitsForConnectivity = false;
    return std::make_shared<HttpConnectivityTransport>(
        std::make_shared<platform::SystemHttpSession>(configuration));
}

platform::Url ServerConnectivity::healthURL(const platform::Url& server) {
    platform::Url url = server;
    if (url.path.empty() || url.path.back() != '/')
        url.path += '/';
    url.path += "health";
    return url;
}

std::string ServerConnectivity::bodyText(std::string_view body) {
    std::string_view prefix = body.substr(0, bodyPrefixLength);
    return platform::text::isValidUTF8(prefix) ? std::string(prefix) : std::string();
}

platform::Async<ServerConnectivity::Probe> ServerConnectivity::fetch(platform::Url url) const {
    ConnectivityTransport::Request request;
    request.url = std::move(url);
    request.headers.emplace_back(clientHeader, clientValue);
    request.timeout = probeTimeout;
    std::optional<ConnectivityTransport::Response> response;
    try {
        response = co_await session_->send(std::move(request));
    } catch (const ConnectivityTransport::LoadingError& e) {
        throw ServerConnectivityError::unreachable(e.code);
    }
    if (!response)
        throw ServerConnectivityError::notPeltoServer();
    co_return Probe{response->status, bodyText(response->body)};
}

platform::Async<void> ServerConnectivity::check(platform::Url server) const {
    std::optional<Probe> health;
    platform::Url healthProbe = healthURL(server);
    try {
        health = co_await fetch(healthProbe);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // An unreachable or unusual health endpoint costs one more request: the root page decides.
    }
    if (health && isSuccess(health->status) && health->text.find(healthMarker) != std::string::npos)
        co_return;
    Probe root = co_await fetch(server);
    if (!isSuccess(root.status))
        throw ServerConnectivityError::badStatus(root.status);
    if (root.text.find(rootMarker) == std::string::npos)
        throw ServerConnectivityError::notPeltoServer();
}

} // namespace zentrova::kit
