#include "app/Daemon/DaemonControlSessionTransport.hpp"

#include "domain/TestNetworkIsolation.hpp"

namespace zentrova::app {

DaemonControlSessionTransport::DaemonControlSessionTransport(std::shared_ptr<platform::HttpSession> session)
    : session_(std::move(session)) {}

platform::Async<DaemonControlReply> DaemonControlSessionTransport::send(platform::HttpRequest request) {
    domain::TestNetworkIsolation::assertAllowed(request.url);
    auto exchange = session_->data(std::move(request));
    platform::HttpResponse response = co_await std::move(exchange);
    co_return DaemonControlReply{response.status, std::move(response.body)};
}

} // namespace zentrova::app
