#pragma once
// Short messages to the phone through the daemon's control server ("notify-phone"), sent with a
// time-out of at least 15 seconds since the daemon waits for the push.

#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/MCP/McpMachineNotifying.hpp"

namespace zentrova::app::mcp {

class McpDaemonNotifyService final : public McpMachineNotifying {
public:
    explicit McpDaemonNotifyService(McpDaemonControlClient client);
    platform::Async<McpPhoneDelivery> notify(McpPhoneMessage message) override;

    static JSONValue body(const McpPhoneMessage& message);
    static McpPhoneDelivery delivery(const JSONValue& reply);

private:
    McpDaemonControlClient client_;
};

} // namespace zentrova::app::mcp
