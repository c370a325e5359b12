#pragma once
// What the daemon reports after taking a phone message.

namespace zentrova::app::mcp {

struct McpPhoneDelivery {
    /// The daemon had this message id already.
    bool duplicate = false;
    /// Stored in the phone's notification inbox.
    bool synced = false;
    /// Devices a push went to.
    long long devices = 0;

    friend bool operator==(const McpPhoneDelivery&, const McpPhoneDelivery&) = default;
};

} // namespace zentrova::app::mcp
