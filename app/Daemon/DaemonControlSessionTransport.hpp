#pragma once
// The production transport of control requests: an HTTP session, with every request checked by the
// test network isolation first (control requests only ever go to the loopback address); the session
// checks every redirect hop the same way.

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
