/*
 * Passes a control request to the HTTP session it shares ownership of and reduces the response to
 * status and body, dropping the rest.
 */
#include "app/Daemon/DaemonControlSessionTransport.hpp"

#include "domain/TestNetworkIsolation.hpp"
#include "kit/API/PeltoAPI.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

DaemonControlSessionTransport::DaemonControlSessionTransport(std::shared_ptr<platform::HttpSession> session)
    : session_(std::move(session)) {}

platform::Async<DaemonControlReply> DaemonControlSessionTransport::send(platform::HttpRequest request) {
    // Has to come before the exchange, because the next line moves the request, its URL included,
    // away.
    domain::TestNetworkIsolation::assertAllowed(request.url);
    auto exchange = kit::PeltoAPI::exchange(std::move(request), session_);
    platform::HttpResponse response = co_await std::move(exchange);
    co_return DaemonControlReply{response.status, std::move(response.body)};
}

} // namespace zentrova::app
