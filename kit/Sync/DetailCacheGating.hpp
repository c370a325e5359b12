#pragma once
// The gate through which the sync engine asks, per relay session, whether to fetch history or serve
// it from the local message cache, and hands over fetched pages and live messages. Conformers are
// shared objects that may be called from any thread.

#include "kit/Models/SessionMessage.hpp"
#include "kit/Sync/DetailCacheOpenDecision.hpp"
#include "kit/Sync/DetailCachePersistItem.hpp"
#include "kit/Sync/DetailCacheState.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

class DetailCacheGating {
public:
    virtual ~DetailCacheGating() = default;

    virtual std::optional<DetailCacheState> state(const std::string& sessionID) = 0;
    virtual DetailCacheOpenDecision beginOpen(const std::string& sessionID, std::int64_t now) = 0;
    virtual void openFailed(const std::string& sessionID, std::int64_t now) = 0;
    virtual bool shouldFetch(const std::string& sessionID) = 0;
    virtual bool persistsMessages() const = 0;
    virtual bool shouldAppendLiveMessage(const std::string& sessionID) = 0;
    /// `page` for a page fetched from history, nothing for live messages. Runs in one stretch;
    /// throws DetailCacheCommitError when nothing could be stored.
    virtual void commitMessages(const std::string& sessionID,
                                const std::vector<DetailCachePersistItem>& messages,
                                const std::optional<DetailCachePage>& page, std::int64_t now) = 0;
    virtual std::vector<SessionMessage> cachedMessages(const std::string& sessionID,
                                                       std::optional<std::int64_t> before, int limit) = 0;
    virtual bool hasCachedMessages(const std::string& sessionID) = 0;
    virtual std::vector<std::string> pendingOpenSessionIDs() = 0;
    virtual std::int64_t messageCacheBytes() = 0;
    virtual std::int64_t clearMessageCache() = 0;
    virtual void removeMessages(const std::string& sessionID) = 0;

    /// Nothing when the cache cannot be read at all, so an empty cache and an unreadable one differ;
    /// by default nothing.
    virtual std::optional<std::vector<SessionMessage>>
    cachedMessagesIfReadable(const std::string& sessionID, std::optional<std::int64_t> before, int limit) {
        (void)sessionID;
        (void)before;
        (void)limit;
        return std::nullopt;
    }
    /// The sessions whose cached detail is kept; nothing lifts the restriction. By default ignored.
    virtual void setRetainedSessionIDs(const std::optional<std::set<std::string>>& sessionIDs) {
        (void)sessionIDs;
    }
    /// The sessions the cache knows; by default unknown.
    virtual std::optional<std::vector<std::string>> knownSessionIDsIfReadable() { return std::nullopt; }

protected:
    DetailCacheGating() = default;
    DetailCacheGating(const DetailCacheGating&) = default;
    DetailCacheGating& operator=(const DetailCacheGating&) = default;
};

} // namespace zentrova::kit
