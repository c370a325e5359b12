#pragma once
// The production transport of control requests: one plain HTTP exchange with the daemon's loopback
// control server per request, bounded by the request's time-out, run off the caller's executor. Every
// request passes the test network isolation first.

#include "app/Daemon/DaemonControlTransport.hpp"

namespace zentrova::app {

class SystemDaemonControlTransport final : public DaemonControlTransport {
public:
    SystemDaemonControlTransport();
    platform::Async<DaemonControlReply> send(DaemonControlRequest request) override;
    /// The process-wide transport.
    static SystemDaemonControlTransport& shared();
};

} // namespace zentrova::app
