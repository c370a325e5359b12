#pragma once
// What is known of one computer, for deciding whether the surfaces show it.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityMachineFact {
    std::string machineID;
    /// Nickname or host name.
    std::optional<std::string> displayName{};
    /// The server's last heartbeat; absent when it never connected.
    std::optional<std::int64_t> lastSeenMs{};
    bool confirmedByServer = false;
    bool hasConversation = false;
    /// Seen in use before: outlives deleted conversations.
    bool usedBefore = false;
    bool isOnline = false;
    /// Can be observed but not driven.
    bool monitorOnly = false;
    bool hasPendingApproval = false;
    bool hasRunningSession = false;
    bool isDeleted = false;
    bool isRetired = false;
    bool isMerged = false;

    friend bool operator==(const VisibilityMachineFact&, const VisibilityMachineFact&) = default;
};

} // namespace zentrova::store
