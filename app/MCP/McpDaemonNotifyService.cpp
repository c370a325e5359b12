/*
 * Turns a phone message into the body of a "notify-phone" command, sends it through the control
 * client and reads the delivery from the reply. Failures of the client pass through to the caller.
 */
#include "app/MCP/McpDaemonNotifyService.hpp"

using zentrova::platform::Async;

namespace zentrova::app::mcp {

McpDaemonNotifyService::McpDaemonNotifyService(McpDaemonControlClient client)
    : client_(std::move(client)) {
    // Raises shorter time-outs and keeps longer ones: 3 seconds becomes 15, 20 stays 20.
    if (client_.timeout <= std::chrono::seconds(15))
        client_.timeout = std::chrono::seconds(15);
}

JSONValue McpDaemonNotifyService::body(const McpPhoneMessage& message) {
    JSONValue::Object out{
        {"id", message.id}, {"body", message.body}, {"level", std::string(wireName(message.level))}};
    // Absent and empty values are both left out, so the daemon sees no empty strings for these
    // keys.
    auto put = [&out](const char* key, const std::optional<std::string>& value) {
        if (value && !value->empty())
            out.emplace(key, *value);
    };
    put("title", message.title);
    put("agent", message.agent);
    put("sessionId", message.sessionId);
    return out;
}

// Lenient about the reply: a flag that is missing or not a boolean keeps its default.
McpPhoneDelivery McpDaemonNotifyService::delivery(const JSONValue& reply) {
    McpPhoneDelivery out;
    if (auto value = reply["duplicate"]; value != nullptr && value->boolValue() != nullptr)
        out.duplicate = *value->boolValue();
    if (auto value = reply["synced"]; value != nullptr && value->boolValue() != nullptr)
        out.synced = *value->boolValue();
    // A "devices" value that is not a whole number counts as 0.
    if (auto value = reply["devices"])
        out.devices = value->wholeNumber().value_or(0);
    return out;
}

Async<McpPhoneDelivery> McpDaemonNotifyService::notify(McpPhoneMessage message) {
    auto sending = client_.call("notify-phone", body(message));
    auto reply = co_await std::move(sending);
    co_return delivery(reply);
}

} // namespace zentrova::app::mcp
