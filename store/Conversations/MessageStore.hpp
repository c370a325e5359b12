#pragma once
// The data layer of the local message cache: the cached message rows of each conversation and the
// bookkeeping row that says how much of its history is held, with its open, fetch and eviction
// times. No state and no lock of its own; every write of more than one statement is one transaction.

#include "kit/Models/SessionMessage.hpp"
#include "store/Conversations/DetailCachePersistItem.hpp"
#include "store/Conversations/DetailCacheRecord.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class MessageStore {
public:
    using Clock = std::function<std::int64_t()>;

    MessageStore(db::KXDB& database, Clock now = {});

    std::optional<std::string> conversationID(const std::string& sessionID) const;
    bool conversationExists(const std::string& conversationID) const;
    DetailCacheState state(const std::string& conversationID) const;
    std::optional<DetailCacheRecord> record(const std::string& conversationID) const;
    /// Cached conversations, least recently opened first.
    std::vector<DetailCacheRecord> lruCandidates(int limit) const;
    std::vector<std::string> lruQueryPlan() const;

    void beginLoading(const std::string& conversationID, std::int64_t ttlMs) const;
    void recordOpened(const std::string& conversationID, std::int64_t at, std::int64_t ttlMs) const;
    void recordOpenFailure(const std::string& conversationID) const;
    /// Stores a page and updates the cache row. The live path adjusts the totals by the page; when the
    /// row no longer matches its messages (another writer removed some) and a total would go below
    /// zero, they are counted again from the table in the same transaction.
    DetailCacheRecord upsert(const std::string& conversationID,
                             const std::vector<DetailCachePersistItem>& messages, std::optional<bool> hasMore,
                             bool fetched, std::optional<std::int64_t> ttlMs, bool recompute,
                             bool ignoreExisting, const std::function<void()>& beforeCommit = {}) const;
    /// The newest `limit` cached messages below `before`, oldest first.
    std::vector<kit::SessionMessage> loadMessages(const std::string& conversationID,
                                                  std::optional<std::int64_t> before, int limit) const;
    bool hasMessages(const std::string& conversationID) const;
    std::int64_t totalMessageBytes() const;
    std::int64_t totalBytes() const;
    bool deleteDetail(const std::string& conversationID) const;
    void deleteAllDetail() const;
    std::vector<std::string> recoverInterrupted(std::optional<std::int64_t> now = std::nullopt) const;
    void recordPreview(const std::string& conversationID, const std::optional<std::string>& firstUserText,
                       const std::optional<std::string>& lastAgentText) const;

    /// `a + b`, held at the 64-bit limits.
    static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

private:
    db::KXDB* database_;
    Clock now_;
};

} // namespace zentrova::store
