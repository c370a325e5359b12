#pragma once
// One entry of the conversation list: the conversation, its display title, its state flags and its
// preview texts.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ConversationListRow {
    std::string conversationID{};
    /// Empty when the conversation has no primary session.
    std::string primarySessionID{};
    std::string machineID{};
    std::string agentID{};
    std::string title{};
    std::string lifecycle{};
    std::int64_t lastActivityMs = 0;
    std::optional<std::string> lastTurnOutcome{};
    std::int64_t pendingApprovalCount = 0;
    bool pinned = false;
    bool unread = false;
    bool archived = false;
    bool hidden = false;
    bool trashed = false;
    std::optional<std::string> previewFirst{};
    std::optional<std::string> previewLast{};

    friend bool operator==(const ConversationListRow&, const ConversationListRow&) = default;
};

} // namespace zentrova::store
