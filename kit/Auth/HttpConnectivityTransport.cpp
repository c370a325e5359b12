#include "kit/Auth/HttpConnectivityTransport.hpp"

#include "platform/http/HttpSession.hpp"
#include "platform/http/URLError.hpp"

namespace zentrova::kit {

HttpConnectivityTransport::HttpConnectivityTransport(std::shared_ptr<platform::HttpSession> session)
    : session_(std::move(session)) {}

platform::Async<std::optional<ConnectivityTransport::Response>>
HttpConnectivityTransport::send(Request request) {
    platform::HttpRequest http(request.url, request.method);
    for (const auto& [name, value] : request.headers)
        http.headers.add(name, value);
    http.timeoutInterval = request.timeout;
    platform::HttpResponse response;
    try {
        response = co_await session_->data(http);
    } catch (const platform::URLError& e) {
        throw LoadingError(e.rawCode(), e.detail);
    }
    co_return Response{response.status, std::move(response.body)};
}

} // namespace zentrova::kit
