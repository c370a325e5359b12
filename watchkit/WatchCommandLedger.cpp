/*
 * Remembers the answers given to recent commands, so that ack can find the earlier answer by
 * command id. Entries run from oldest to newest and record drops the oldest beyond capacity.
 * Storing prefers the flat text form and falls back to the JSON tree in both directions.
 */
#include "watchkit/WatchCommandLedger.hpp"

#include "platform/Json.hpp"
#include "platform/JsonFlat.hpp"

#include <algorithm>

namespace zentrova::watch {

using platform::Json;
using platform::JsonError;

std::optional<WatchAck> WatchCommandLedger::ack(const domain::UUID& commandId) const {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& entry) { return entry.commandId == commandId; });
    if (found == entries.end())
        return std::nullopt;
    return *found;
}

void WatchCommandLedger::record(const WatchAck& answer) {
    // The first answer to a command stands; a repeat neither replaces it nor moves it to the newer
    // end.
    if (ack(answer.commandId))
        return;
    // Decoding does not trim, so a longer stored list shrinks here, possibly by several entries at
    // once.
    entries.push_back(answer);
    if (entries.size() > capacity)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(capacity));
}

Json WatchCommandLedger::encode() const {
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back(entry.encode());
    return Json{{"entries", std::move(list)}};
}

WatchCommandLedger WatchCommandLedger::decode(const Json& object) {
    platform::json::requireObject(object, "watch command ledger");
    const auto found = object.find("entries");
    if (found == object.end() || !found->is_array())
        throw JsonError(JsonError::Code::wrongType, "entries", "missing or not an array");
    WatchCommandLedger ledger;
    for (const auto& entry : *found)
        ledger.entries.push_back(WatchAck::decode(entry));
    return ledger;
}

std::string WatchCommandLedger::encodeText() const {
    std::string text;
    text.reserve(64 + entries.size() * 96);
    platform::json::FlatWriter out(text);
    out.beginObject();
    out.key("entries");
    out.beginArray();
    for (const auto& entry : entries)
        entry.write(out);
    out.endArray();
    out.endObject();
    // If the flat writer reports a failure, its text is dropped and the tree is written instead.
    return out.ok() ? text : platform::json::writeCompact(encode());
}

WatchCommandLedger WatchCommandLedger::decodeText(std::string_view text) {
    using platform::json::FlatObject;
    WatchCommandLedger ledger;
    if (platform::json::decodeFlatRecords(text, "entries", [&](const FlatObject& record) {
            ledger.entries.push_back(WatchAck::decodeRecord(record));
        }))
        return ledger;
    // Starts again from the full text, so records already gathered by a failed quick pass are
    // discarded, not duplicated.
    return decode(platform::json::parse(text));
}

} // namespace zentrova::watch
