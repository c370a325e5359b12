#pragma once
// The store's detail-cache gate: translates relay sessions into conversations, decides between a
// fetch and a cache hit, commits pages and live messages through the message store and the search
// index, and runs eviction passes (after every page, at most once per 10 s for live messages) that
// spare sessions opened in the last 30 minutes and those the caller retains. Failures other than a
// commit's are absorbed and leave a "db_write_failed" row of the domain "detail_cache".
//
// One plain lock guards the in-memory state; it is never held while the provider or a statement runs.

#include "store/Conversations/DetailCacheCommitError.hpp"
#include "store/Conversations/DetailCacheEvictionResult.hpp"
#include "store/Conversations/DetailCacheEvictor.hpp"
#include "store/Conversations/DetailCacheGating.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class DetailCachePolicy final : public DetailCacheGating {
public:
    using DatabaseProvider = std::function<std::shared_ptr<db::KXDB>()>;
    using Clock = std::function<std::int64_t()>;

    /// Failed opens remembered, oldest dropped first.
    static constexpr std::size_t pendingOpenLimit = 200;

    /// `faultBeforeCommit` runs inside every commit transaction just before it commits.
    DetailCachePolicy(DatabaseProvider databaseProvider, Clock now,
                      std::function<void()> faultBeforeCommit = {}, bool holdsEvictionUntilRetained = false);

    std::optional<DetailCacheState> state(const std::string& sessionID) override;
    /// The `now` argument is not consulted: the policy's clock gives every time.
    DetailCacheOpenDecision beginOpen(const std::string& sessionID, std::int64_t now) override;
    void openFailed(const std::string& sessionID, std::int64_t now) override;
    bool shouldFetch(const std::string& sessionID) override;
    bool persistsMessages() const override { return true; }
    bool shouldAppendLiveMessage(const std::string& sessionID) override { return shouldFetch(sessionID); }
    /// Throws DetailCacheCommitError or the database's error, after the diagnostics row.
    void commitMessages(const std::string& sessionID, const std::vector<DetailCachePersistItem>& messages,
                        const std::optional<DetailCachePage>& page, std::int64_t now) override;
    std::vector<kit::SessionMessage> cachedMessages(const std::string& sessionID,
                                                    std::optional<std::int64_t> before, int limit) override;
    bool hasCachedMessages(const std::string& sessionID) override;
    std::vector<std::string> pendingOpenSessionIDs() override;
    std::int64_t messageCacheBytes() override;
    /// Empties the cache; the bytes it held.
    std::int64_t clearMessageCache() override;
    void removeMessages(const std::string& sessionID) override;
    std::optional<std::vector<kit::SessionMessage>>
    cachedMessagesIfReadable(const std::string& sessionID, std::optional<std::int64_t> before,
                             int limit) override;
    void setRetainedSessionIDs(const std::optional<std::set<std::string>>& sessionIDs) override;
    std::optional<std::vector<std::string>> knownSessionIDsIfReadable() override;

    std::optional<std::string> conversationID(const std::string& sessionID);
    std::optional<DetailCacheState> stateForConversation(const std::string& conversationID);
    std::optional<DetailCacheRecord> recordForConversation(const std::string& conversationID);
    void recordPreview(const std::string& sessionID, const std::optional<std::string>& firstUserText,
                       const std::optional<std::string>& lastAgentText);
    void unindexForSearch(const std::vector<std::string>& messageIDs);
    /// One pass protecting `openSessionIDs` and the retained sessions; limits from the settings when
    /// absent. Nothing when no database is open, eviction is held, or the pass failed.
    std::optional<DetailCacheEvictionResult>
    evict(const std::set<std::string>& openSessionIDs,
          const std::optional<DetailCacheEvictor::Limits>& limits = {});
    void recoverInterrupted();

private:
    void recordFailure(db::KXDB& database, const char* entityKind);
    void indexForSearch(db::KXDB& database, const std::vector<DetailCachePersistItem>& messages);

    DatabaseProvider databaseProvider_;
    Clock clock_;
    std::function<void()> faultBeforeCommit_;
    std::mutex lock_;
    std::map<std::string, std::int64_t> openSessions_;
    std::set<std::string> userOpened_;
    std::deque<std::string> pendingOpenSessions_;
    std::optional<std::set<std::string>> retainedSessions_;
    bool holdsEvictionUntilRetained_;
    std::int64_t lastEvictAt_ = 0;
};

} // namespace zentrova::store
