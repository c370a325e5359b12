#pragma once
// The connectivity check's probes sent through an HTTP session, as exchanges beside the relay
// API's routes (PeltoAPI::exchange).

#include "kit/Auth/ConnectivityTransport.hpp"

#include <memory>

namespace zentrova::platform {
class HttpSession;
}

namespace zentrova::kit {

class HttpConnectivityTransport final : public ConnectivityTransport {
public:
    explicit HttpConnectivityTransport(std::shared_ptr<platform::HttpSession> session);

    /// A failed transfer becomes LoadingError with the session's URL error code; a cancelled task
    /// ends with CancellationError.
    platform::Async<std::optional<Response>> send(Request request) override;

    const std::shared_ptr<platform::HttpSession>& session() const { return session_; }

private:
    std::shared_ptr<platform::HttpSession> session_;
};

} // namespace zentrova::kit
