/*
 * Converts one session row to and from JSON and prepares a copy of it for display. Encoding writes
 * the stored fields as they are, so a wire text in the note stays a wire text until rendered()
 * turns it into a readable line. Render for display only: encoding a rendered copy would send on
 * text already fixed to this device's language.
 */
#include "watchkit/WatchSessionItem.hpp"

#include "platform/Json.hpp"
#include "watchkit/WatchWireText.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;

WatchSessionItem WatchSessionItem::rendered() const {
    WatchSessionItem copy = *this;
    if (copy.unavailableNote)
        copy.unavailableNote = WatchWire::render(*copy.unavailableNote);
    return copy;
}

Json WatchSessionItem::encode() const {
    Json out{
        {"id", id}, {"title", title}, {"agentId", agentId}, {"agentName", agentName}, {"canSend", canSend}};
    // An unset optional leaves its key out instead of writing null, which keeps "unknown" apart
    // from false for the flags.
    if (computerName)
        out["computerName"] = *computerName;
    if (unavailableNote)
        out["unavailableNote"] = *unavailableNote;
    if (lastMessage)
        out["lastMessage"] = *lastMessage;
    if (isRunning)
        out["isRunning"] = *isRunning;
    if (isLive)
        out["isLive"] = *isLive;
    if (computerOnline)
        out["computerOnline"] = *computerOnline;
    if (status)
        out["status"] = std::string(domain::conversationStatusWire.name(*status));
    return out;
}

WatchSessionItem WatchSessionItem::decode(const Json& object) {
    json::requireObject(object, "watch session");
    WatchSessionItem item;
    item.id = json::requiredString(object, "id");
    item.title = json::requiredString(object, "title");
    item.agentId = json::requiredString(object, "agentId");
    item.agentName = json::requiredString(object, "agentName");
    item.computerName = json::optionalString(object, "computerName");
    item.canSend = json::requiredBool(object, "canSend");
    item.unavailableNote = json::optionalString(object, "unavailableNote");
    item.lastMessage = json::optionalString(object, "lastMessage");
    item.isRunning = json::optionalBool(object, "isRunning");
    item.isLive = json::optionalBool(object, "isLive");
    item.computerOnline = json::optionalBool(object, "computerOnline");
    // A missing key and an explicit null both leave the status unset; any other value goes through
    // the status type's own JSON conversion.
    if (const auto found = object.find("status"); found != object.end() && !found->is_null())
        item.status = found->get<domain::ConversationStatus>();
    return item;
}

} // namespace zentrova::watch
