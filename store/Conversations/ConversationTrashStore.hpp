#pragma once
// The trash: a deleted conversation waits seven days, can be restored meanwhile, and is then purged
// for good (its content removed, a tombstone left). Every trash or restore changes the conversation
// row and stages the change in the conversation-state document and in the purge document of each
// session's computer in one transaction; `apply` brings the rows in line with a document that arrived
// from elsewhere. No lock and no state: each change is one transaction whose WHERE clause checks the
// state at write time.

#include "platform/runtime/Async.hpp"
#include "store/Conversations/TrashAbortTarget.hpp"
#include "store/Conversations/TrashOperationResult.hpp"
#include "store/Conversations/TrashedConversation.hpp"
#include "store/Sync/ConvStateDoc.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
class SQLiteValue;
} // namespace zentrova::db

namespace zentrova::store {

class ConversationTrashStore {
public:
    using Clock = std::function<std::int64_t()>;
    /// Called, with no transaction open, before a conversation with a running turn goes to the trash.
    /// The target stays alive until the handler's task has finished.
    using AbortHandler = std::function<platform::Async<void>(const TrashAbortTarget&)>;

    static constexpr std::int64_t retentionMs = 604'800'000;
    static constexpr std::int64_t tombstoneRetentionMs = 7'776'000'000;

    /// `now` defaults to the system clock.
    explicit ConversationTrashStore(db::KXDB& database, Clock now = {});

    db::KXDB& database() const { return *database_; }

    /// Each session id mapped to its live conversation; others are left out. Throws database errors.
    std::map<std::string, std::string>
    resolveConversationIDs(const std::vector<std::string>& sessionIDs) const;
    /// Each conversation commits on its own; an error ends the call and keeps the earlier ones.
    platform::Async<TrashOperationResult> trash(std::vector<std::string> conversationIDs,
                                                std::optional<std::int64_t> at, AbortHandler abort,
                                                std::string originDeviceID) const;
    TrashOperationResult restore(const std::vector<std::string>& conversationIDs,
                                 std::optional<std::int64_t> at, const std::string& originDeviceID) const;
    /// Soonest purge first, at most `limit` (at least 1).
    std::vector<TrashedConversation> list(std::optional<std::int64_t> at, int limit) const;
    std::vector<TrashedConversation> due(std::optional<std::int64_t> at, int limit) const;
    /// Purges one trashed conversation; true when it was purged.
    bool purge(const std::string& conversationID, std::optional<std::int64_t> at) const;
    /// Never throws; the rows purged, in purge-time order.
    std::vector<TrashedConversation> purgeDue(std::optional<std::int64_t> at, int limit) const noexcept;
    /// One transaction over every entry of the document.
    void apply(const ConvStateDoc& document) const;
    std::vector<std::string> explainDueQuery(std::optional<std::int64_t> at) const;

private:
    struct LiveRow {
        std::string conversationID;
        std::string machineID;
        std::optional<std::string> primarySessionID;
        std::optional<std::int64_t> trashedMs;
        std::optional<std::string> lastTurnOutcome;
    };
    static std::optional<LiveRow> liveConversation(const std::string& conversationID, db::KXDB& database);
    static bool purgeStep(const LiveRow& row, std::int64_t now, db::KXDB& database);
    std::vector<TrashedConversation> trashRows(const std::string& filter,
                                               const std::vector<db::SQLiteValue>& values, int limit) const;
    std::int64_t timeOf(std::optional<std::int64_t> at) const { return at ? *at : now_(); }

    db::KXDB* database_;
    Clock now_;
};

} // namespace zentrova::store
