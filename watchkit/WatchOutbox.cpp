/*
 * Holds sent commands in the order they were added until an ack or their expiry takes them out.
 * enqueue refuses an id that is already held, and acknowledge takes out the first match. For
 * storage there are two routes to the same JSON: encode and decode go through a tree, while
 * encodeText and decodeText work on the text directly and fall back to the tree when the flat
 * route cannot serve.
 */
#include "watchkit/WatchOutbox.hpp"

#include "platform/Json.hpp"
#include "platform/JsonFlat.hpp"

#include <algorithm>

namespace zentrova::watch {

using platform::Json;
using platform::JsonError;

bool WatchOutbox::enqueue(WatchCommand command) {
    if (std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.id == command.id; }))
        return false;
    items.push_back(std::move(command));
    return true;
}

std::optional<WatchCommand> WatchOutbox::acknowledge(const WatchAck& ack) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == ack.commandId; });
    if (found == items.end())
        return std::nullopt;
    // Moved out before the erase, which invalidates found.
    auto command = std::move(*found);
    items.erase(found);
    return command;
}

std::vector<WatchCommand> WatchOutbox::removeExpired(WatchTime now) {
    std::vector<WatchCommand> removed;
    std::vector<WatchCommand> kept;
    // isExpired picks the target list before the item is moved, and both lists keep the original
    // order.
    for (auto& item : items)
        (item.isExpired(now) ? removed : kept).push_back(std::move(item));
    items = std::move(kept);
    return removed;
}

bool WatchOutbox::contains(std::string_view approvalID, std::string_view sessionID) const {
    return std::any_of(items.begin(), items.end(), [&](const auto& item) {
        // Both ids must match, and a command of another kind does not count even if it carries the
        // same ids.
        return item.kind == WatchCommand::Kind::approval && item.approvalId == approvalID &&
               item.sessionId == sessionID;
    });
}

std::size_t WatchOutbox::audioCount() const {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const auto& item) {
        return item.kind == WatchCommand::Kind::voiceAudio;
    }));
}

std::size_t WatchOutbox::voiceCount(const std::optional<std::string>& sessionID) const {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [&](const auto& item) {
        // Items of kind voiceAudio are not counted here; audioCount has them.
        return item.kind == WatchCommand::Kind::voice && (!sessionID || item.sessionId == *sessionID);
    }));
}

Json WatchOutbox::encode() const {
    Json list = Json::array();
    for (const auto& item : items)
        list.push_back(item.encode());
    return Json{{"items", std::move(list)}};
}

WatchOutbox WatchOutbox::decode(const Json& object) {
    platform::json::requireObject(object, "watch outbox");
    const auto found = object.find("items");
    if (found == object.end() || !found->is_array())
        throw JsonError(JsonError::Code::wrongType, "items", "missing or not an array");
    WatchOutbox outbox;
    for (const auto& item : *found)
        outbox.items.push_back(WatchCommand::decode(item));
    return outbox;
}

std::string WatchOutbox::encodeText() const {
    std::string text;
    // A guess that spares regrowth, not a limit: 10 items reserve 64 + 1920 = 1984 bytes.
    text.reserve(64 + items.size() * 192);
    platform::json::FlatWriter out(text);
    out.beginObject();
    out.key("items");
    out.beginArray();
    for (const auto& item : items)
        item.write(out);
    out.endArray();
    out.endObject();
    // When the writer reports failure, its text is dropped and the whole outbox is written again
    // from the tree.
    return out.ok() ? text : platform::json::writeCompact(encode());
}

WatchOutbox WatchOutbox::decodeText(std::string_view text) {
    using platform::json::FlatObject;
    WatchOutbox outbox;
    if (platform::json::decodeFlatRecords(text, "items", [&](const FlatObject& record) {
            outbox.items.push_back(WatchCommand::decodeRecord(record));
        }))
        return outbox;
    // decode starts a list of its own, so records already pushed by the flat reader cannot appear
    // twice.
    return decode(platform::json::parse(text));
}

} // namespace zentrova::watch
