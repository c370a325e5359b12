/*
 * Turns literal JSON into raw messages and picks the compared parts out of the resulting items.
 * The agent and session builders wrap a payload in its outer object and hand it to the general
 * builder, which parses it. JSON that doesn't parse, or an item of an unexpected kind, throws, so
 * a mistake ends the test with a message instead of a null dereference.
 */
#pragma once
// Small builders for the normaliser's tests: a message from its fields and JSON content text.

#include "kit/Messages/ChatItem.hpp"
#include "kit/Messages/MessageJSONValue.hpp"
#include "kit/Messages/RawChatMessage.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit::testing {

inline MessageJSONValue jsonValue(std::string_view text) {
    auto value = MessageJSONValue::decodeText(text);
    if (!value)
        throw std::runtime_error("bad test JSON: " + std::string(text));
    return *value;
}

inline RawChatMessage message(std::string id, std::int64_t seq, std::string role, std::string_view content,
                              std::optional<std::string> localId = std::nullopt, std::int64_t createdAt = 0) {
    RawChatMessage m;
    m.id = std::move(id);
    m.seq = seq;
    m.localId = std::move(localId);
    // Zero stands for "not given" and becomes seq * 10, so seq 3 gets 30; a real time of 0 has to
    // be set on the returned message.
    m.createdAt = createdAt == 0 ? seq * 10 : createdAt;
    m.role = std::move(role);
    // Empty text means no content at all, which differs from the JSON text "null".
    if (!content.empty())
        m.content = jsonValue(content);
    return m;
}

/// An agent message of one content type with its "data".
inline RawChatMessage agent(std::string id, std::int64_t seq, std::string_view type, std::string_view data) {
    return message(std::move(id), seq, "agent",
                   "{\"type\":\"" + std::string(type) + "\",\"data\":" + std::string(data) + "}");
}

/// A session message whose envelope is `envelope`.
inline RawChatMessage session(std::string id, std::int64_t seq, std::string_view envelope,
                              std::optional<std::string> localId = std::nullopt) {
    return message(std::move(id), seq, "session", "{\"data\":" + std::string(envelope) + "}",
                   std::move(localId));
}

// The reference points into the item, so the item must outlive it.
template <typename T>
const T& as(const ChatItem& item) {
    const T* payload = item.as<T>();
    if (!payload)
        throw std::runtime_error("item " + item.id() + " is of another kind");
    return *payload;
}

// Items of other kinds are skipped, so positions in this list don't match positions in the items.
inline std::vector<std::string> rawTypes(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        if (const auto* unknown = item.as<ChatItem::Unknown>())
            out.push_back(unknown->rawType);
    return out;
}

inline std::vector<std::string> ids(const std::vector<ChatItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id());
    return out;
}

} // namespace zentrova::kit::testing
