#pragma once
// The production transport of control requests: each is sent once over an HTTP session through the
// one request path beside the relay's routes (`PeltoAPI::exchange`), with every request checked by the
// test network isolation first (control requests only ever go to the loopback address); the session
// checks every redirect hop the same way. The request goes as the control client built it.

#include "app/Daemon/DaemonControlTransport.hpp"
#include "platform/http/HttpSession.hpp"

#include <memory>

namespace zentrova::app {

class DaemonControlSessionTransport final : public DaemonControlTransport {
public:
    explicit DaemonControlSessionTransport(std::shared_ptr<platform::HttpSession> session);
    platform::Async<DaemonControlReply> send(platform::HttpRequest request) override;

private:
    std::shared_ptr<platform::HttpSession> session_;
};

} // namespace zentrova::app
