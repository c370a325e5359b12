#pragma once
// One recent session as the watch lists it.

#include "domain/ConversationStatus.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchSessionItem {
    std::string id;
    std::string title;
    std::string agentId;
    std::string agentName;
    std::optional<std::string> computerName;
    bool canSend = false;
    /// Why a reply cannot be sent; may be a wire text.
    std::optional<std::string> unavailableNote;
    std::optional<std::string> lastMessage;
    std::optional<bool> isRunning;
    std::optional<bool> isLive;
    std::optional<bool> computerOnline;
    /// The shared conversation status.
    std::optional<domain::ConversationStatus> status;

    /// A copy with its wire texts shown in this device's language.
    WatchSessionItem rendered() const;

    platform::Json encode() const;
    /// Throws platform::JsonError for a missing required key or a value of the wrong type.
    static WatchSessionItem decode(const platform::Json& json);
    friend bool operator==(const WatchSessionItem&, const WatchSessionItem&) = default;
};

} // namespace zentrova::watch
