/*
 * Sends one phone inbox message to the daemon as a "notify-phone" call and turns the JSON reply
 * into a delivery record. post ties the steps together: it takes a client from callingClient,
 * builds the request with body, awaits the call and hands the reply to delivery. body and delivery
 * depend on their arguments alone.
 */
#include "app/Transfers/DaemonPhoneInboxPoster.hpp"

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using mcp::JSONValue;

JSONValue DaemonPhoneInboxPoster::body(const PhoneInboxFileMessage& message) {
    JSONValue::Array refs;
    for (const auto& ref : message.refs)
        refs.emplace_back(ref);
    // A message carries one file, which still goes out as an array of one object under
    // "attachments".
    JSONValue::Object attachment{{"id", message.attachmentId},         {"sessionId", message.sessionId},
                                 {"refs", JSONValue(std::move(refs))}, {"name", message.name},
                                 {"size", JSONValue(message.size)},    {"mimeType", message.mimeType}};
    return JSONValue::Object{{"id", message.id},
                             {"title", message.title},
                             {"attachments", JSONValue(JSONValue::Array{JSONValue(std::move(attachment))})}};
}

PhoneInboxDelivery DaemonPhoneInboxPoster::delivery(const JSONValue& reply) {
    PhoneInboxDelivery out;
    auto flag = [&reply](const char* key) -> const bool* {
        const auto* value = reply[key];
        return value == nullptr ? nullptr : value->boolValue();
    };
    if (const auto* value = flag("duplicate"))
        out.duplicate = *value;
    if (const auto* value = flag("synced"))
        out.synced = *value;
    // An explicit "pushed" wins even when it is false; only without it does the device count
    // decide, so devices 2 means pushed and 0 means not.
    if (const auto* value = flag("pushed")) {
        out.pushed = *value;
    } else if (const auto* devices = reply["devices"]) {
        out.pushed = devices->wholeNumber().value_or(0) > 0;
    }
    if (const auto* attachments = reply["attachments"])
        out.attachments = attachments->wholeNumber().value_or(0);
    return out;
}

mcp::McpDaemonControlClient DaemonPhoneInboxPoster::callingClient() const {
    // Raised on a copy, so the stored client keeps its own time-out: 5 s becomes 20 s here, 60 s
    // stays.
    auto copy = client;
    if (copy.timeout < timeoutFloor)
        copy.timeout = timeoutFloor;
    return copy;
}

platform::Async<PhoneInboxDelivery> DaemonPhoneInboxPoster::post(PhoneInboxFileMessage message) const {
    // Held in the coroutine's frame, so the client outlives the suspended call.
    const auto calling = callingClient();
    auto call = calling.call("notify-phone", body(message));
    const auto reply = co_await std::move(call);
    co_return delivery(reply);
}

} // namespace zentrova::app
