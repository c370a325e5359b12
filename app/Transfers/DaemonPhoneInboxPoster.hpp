#pragma once
// Registers an uploaded file with the phone's notification centre through the daemon's control server
// ("notify-phone"), and reads the daemon's answer leniently: a missing or mistyped member takes its
// default, so an older daemon is told apart by the missing attachment count.

#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/Transfers/PhoneInboxPosting.hpp"

#include <chrono>

namespace zentrova::app {

class DaemonPhoneInboxPoster final : public PhoneInboxPosting {
public:
    /// The daemon registers and pushes before it answers; a short client time-out is raised to this.
    static constexpr std::chrono::seconds timeoutFloor{20};

    explicit DaemonPhoneInboxPoster(mcp::McpDaemonControlClient controlClient)
        : client(std::move(controlClient)) {}

    /// Errors of the control client pass unchanged.
    platform::Async<PhoneInboxDelivery> post(PhoneInboxFileMessage message) const override;

    static mcp::JSONValue body(const PhoneInboxFileMessage& message);
    static PhoneInboxDelivery delivery(const mcp::JSONValue& reply);
    /// The client as the call uses it: its time-out no shorter than the floor.
    mcp::McpDaemonControlClient callingClient() const;

    mcp::McpDaemonControlClient client;
};

} // namespace zentrova::app
