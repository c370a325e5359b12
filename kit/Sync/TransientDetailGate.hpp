#pragma once
// The detail cache gate the sync engine starts with: it caches nothing and only remembers which
// sessions are open, under a lock of its own. Nothing survives the engine.

#include "kit/Sync/DetailCacheGating.hpp"

#include <mutex>
#include <set>
#include <string>

namespace zentrova::kit {

class TransientDetailGate final : public DetailCacheGating {
public:
    TransientDetailGate() = default;

    std::optional<DetailCacheState> state(const std::string& sessionID) override;
    /// Opens the session and asks for the first window.
    DetailCacheOpenDecision beginOpen(const std::string& sessionID, std::int64_t now) override;
    void openFailed(const std::string& sessionID, std::int64_t now) override;
    bool shouldFetch(const std::string& sessionID) override;
    bool persistsMessages() const override { return false; }
    bool shouldAppendLiveMessage(const std::string& sessionID) override;
    /// Always throws DetailCacheCommitError(storeUnavailable).
    void commitMessages(const std::string& sessionID, const std::vector<DetailCachePersistItem>& messages,
                        const std::optional<DetailCachePage>& page, std::int64_t now) override;
    std::vector<SessionMessage> cachedMessages(const std::string& sessionID,
                                               std::optional<std::int64_t> before, int limit) override;
    bool hasCachedMessages(const std::string& sessionID) override;
    std::vector<std::string> pendingOpenSessionIDs() override;
    std::int64_t messageCacheBytes() override { return 0; }
    /// Forgets every open session.
    std::int64_t clearMessageCache() override;
    void removeMessages(const std::string& sessionID) override;
    /// An empty list: nothing cached is readable, and that is known.
    std::optional<std::vector<SessionMessage>> cachedMessagesIfReadable(const std::string& sessionID,
                                                                        std::optional<std::int64_t> before,
                                                                        int limit) override;
    std::optional<std::vector<std::string>> knownSessionIDsIfReadable() override;

private:
    std::mutex lock_;
    std::set<std::string> opened_;
};

} // namespace zentrova::kit
