#include "app/Daemon/DaemonControlSessionTransport.hpp"

#include "domain/TestNetworkIsolation.hpp"

#include <mutex>

namespace zentrova::app {

DaemonControlSessionTransport::DaemonControlSessionTransport(std::shared_ptr<platform::HttpSession> session)
    : session_(std::move(session)) {
    static std::once_flag once;
    std::call_once(once, [] {
        // Redirect hops pass the same isolation as the first request.
        platform::HttpSession::setRequestGuard(
            [](const platform::Url& url) { domain::TestNetworkIsolation::assertAllowed(url); });
    });
}

platform::Async<DaemonControlReply> DaemonControlSessionTransport::send(platform::HttpRequest request) {
    domain::TestNetworkIsolation::assertAllowed(request.url);
    auto exchange = session_->data(std::move(request));
    platform::HttpResponse response = co_await std::move(exchange);
    co_return DaemonControlReply{response.status, std::move(response.body)};
}

} // namespace zentrova::app
