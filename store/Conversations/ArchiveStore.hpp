#pragma once
// Archives and unarchives single conversations (by conversation id or a legacy session id) through
// the flag write, brings back archived conversations with new activity, keeps the needs-user mark
// equal to the conversations with pending approvals, and answers archive questions in legacy ids.

#include "db/Models/ConversationState.hpp"
#include "db/Models/ConversationStateArchiveReason.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class ArchiveStore {
public:
    using Clock = std::function<std::int64_t()>;
    using Reason = db::ConversationStateArchiveReason;

    ArchiveStore(db::KXDB& database, std::string deviceID, Clock now = {});

    std::optional<std::string> resolveConversationID(const std::string& legacyID) const;
    /// The conversation archived, or none when the legacy id resolves to nothing (nothing written).
    std::optional<std::string> archive(const std::string& legacyID, Reason reason,
                                       std::optional<std::int64_t> at = std::nullopt) const;
    void archiveConversation(const std::string& conversationID, Reason reason,
                             std::optional<std::int64_t> at = std::nullopt) const;
    /// False when the legacy id resolves to nothing; true otherwise, also when it was not archived.
    bool unarchive(const std::string& legacyID, std::optional<std::int64_t> at = std::nullopt) const;
    void unarchiveConversation(const std::string& conversationID,
                               std::optional<std::int64_t> at = std::nullopt) const;
    /// Unarchives up to `limit` archived conversations whose activity is later than their archive time.
    std::vector<std::string> unarchiveConversationsWithNewActivity(std::optional<std::int64_t> at,
                                                                   int limit) const;

    std::set<std::string> archivedConversationIDs() const;
    std::set<std::string> archivedLegacySessionIDs() const;
    std::set<std::string> allLegacySessionIDs() const;
    std::set<std::string> legacySessionIDs(const std::set<std::string>& conversationIDs) const;
    /// The stored archive time, which an unarchive keeps.
    std::optional<std::int64_t> archivedAt(const std::string& legacyID) const;
    /// The conversation's state row, if any. Throws database errors.
    std::optional<db::ConversationState> state(const std::string& conversationID) const;
    /// Marks exactly the conversations of these sessions as waiting for the user.
    void notePendingApprovals(const std::vector<std::string>& legacySessionIDs,
                              std::optional<std::int64_t> at = std::nullopt) const;

private:
    std::set<std::string> legacyIDs(const std::string& sql, const std::vector<std::string>& values) const;

    db::KXDB* database_;
    std::string deviceID_;
    Clock now_;
};

} // namespace zentrova::store
