#pragma once
// The user's flags of one conversation in the conversation-state document: archive, pin, hide and the
// unread mark, each group with the time of its last change, which is also its version in the merge.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ConversationFlags {
    bool archived = false;
    std::optional<std::int64_t> archivedAtMs{};
    std::int64_t archiveChangedAtMs = 0;
    /// "user" when an archive names no reason.
    std::optional<std::string> archiveReason{};
    bool pinned = false;
    std::optional<std::int64_t> pinnedAtMs{};
    bool hidden = false;
    std::optional<std::int64_t> hiddenAtMs{};
    bool unread = false;
    std::int64_t unreadAtMs = 0;
    /// The device of the last flag change.
    std::optional<std::string> originDeviceID{};

    friend bool operator==(const ConversationFlags&, const ConversationFlags&) = default;
};

} // namespace zentrova::store
