#pragma once
// One session as conversation grouping sees it: where it runs, the agent-native keys it is known by,
// which session it continues and how live its channel is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

struct ConversationMember {
    /// How the session reaches the system; a larger value ranks higher.
    enum class Channel : int { readOnlyMirror = 0, adoptedMirror = 1, bridgeMirror = 2, liveSession = 3 };
    /// The channel of an integer value; nothing for any other integer. Channels compare by value.
    static std::optional<Channel> channelFromValue(int value);

    std::string id;
    std::optional<std::string> machineID;
    std::optional<std::string> hostName;
    /// Carried for callers; the grouping rules do not use it.
    std::optional<std::string> agentFlavor;
    std::vector<std::string> nativeKeys;
    std::optional<std::string> continuesSessionID;
    /// Sub-agent and child sessions never join chains.
    bool isChildSession = false;
    Channel channel = Channel::readOnlyMirror;
    bool active = false;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> lastMessageAt;
    std::int64_t createdAt = 0;

    friend bool operator==(const ConversationMember&, const ConversationMember&) = default;
};

} // namespace zentrova::domain
