#pragma once
// The one writer of the flags users toggle on a conversation: archived (with its reason), pinned,
// hidden and unread. Each change lands in the conversation's state row and in the synced
// conversation-state document in one transaction, so the list and the other devices never disagree
// for long. Also projects a document that arrived from elsewhere back into the rows.

#include "db/Models/ConversationStateArchiveReason.hpp"
#include "store/Conversations/ConversationFlagSets.hpp"
#include "store/Sync/ConvStateDoc.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class ConversationFlagStore {
public:
    using Clock = std::function<std::int64_t()>;
    using FlagKind = ConvStateDoc::FlagKind;
    using ArchiveReason = db::ConversationStateArchiveReason;

    struct State {
        bool archived = false;
        std::optional<std::int64_t> archivedAtMs{};
        std::optional<std::string> archiveReason{};
        bool pinned = false;
        bool hidden = false;
        bool unread = false;
        friend bool operator==(const State&, const State&) = default;
    };

    struct LegacyResult {
        std::vector<std::string> changed{};
        std::vector<std::string> unresolved{};
    };

    ConversationFlagStore(db::KXDB& database, std::string deviceID, Clock now = {});

    /// Sets the flag on the live conversations among `conversationIDs` whose row does not already
    /// hold it (all of them with `forceDocument`); returns the ids written, in input order. Throws
    /// database and document errors, after which nothing of the call is kept.
    std::vector<std::string> set(FlagKind kind, bool value, const std::vector<std::string>& conversationIDs,
                                 ArchiveReason archiveReason = ArchiveReason::user,
                                 std::optional<std::int64_t> at = std::nullopt,
                                 bool forceDocument = false) const;
    /// The same for session ids, session tags or conversation ids.
    LegacyResult setLegacy(FlagKind kind, bool value, const std::vector<std::string>& legacyIDs,
                           ArchiveReason archiveReason = ArchiveReason::user,
                           std::optional<std::int64_t> at = std::nullopt, bool forceDocument = false) const;
    /// A conversation id, a session or tag alias, or a primary session id, in that order.
    std::optional<std::string> resolveConversationID(const std::string& legacyID) const;
    static std::optional<std::string> resolveConversationID(const std::string& legacyID, db::KXDB& database);
    /// Writes the document's flags into the rows of the live conversations it names; how many changed.
    int project(const ConvStateDoc& document) const;
    ConversationFlagSets flagSets() const;

private:
    static std::map<std::string, State> allStates(db::KXDB& database);

    db::KXDB* database_;
    std::string deviceID_;
    Clock now_;
};

} // namespace zentrova::store
