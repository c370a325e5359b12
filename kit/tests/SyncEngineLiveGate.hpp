/*
 * Stands in for the message store while the engine commits, possibly from another thread than the
 * test's. A commit first waits while the gate is held, then counts as an attempt, and then either
 * throws or is recorded. One mutex guards the hold flag and the recorded commits, while the
 * switches and the attempt count are atomics. The remaining methods give fixed answers, so
 * messages committed here cannot be read back through the cache interface.
 */
#pragma once
// A detail cache for the engine's live-message and commit tests: it keeps every commit it was handed,
// can refuse commits on demand or hold them until released, and answers the live-append question as
// told.

#include "kit/Sync/DetailCacheCommitError.hpp"
#include "kit/Sync/DetailCacheGating.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zentrova::kit::sync_engine_testing {

class SyncEngineLiveGate final : public DetailCacheGating {
public:
    struct Commit {
        std::string sessionID;
        std::vector<DetailCachePersistItem> items;
    };

    std::atomic<bool> persists{true};
    std::atomic<bool> appendsLive{true};
    /// Commits fail while this is above zero, each failure counting it down.
    std::atomic<int> failuresLeft{0};

    // Returns a copy made under the lock, so a test can inspect it while further commits arrive.
    std::vector<Commit> commits() const {
        std::lock_guard lock(mutex_);
        return commits_;
    }
    std::size_t commitCount() const {
        std::lock_guard lock(mutex_);
        return commits_.size();
    }
    // Includes refused commits, so it can exceed `commitCount()`. A commit still held is not
    // counted yet.
    std::size_t attempts() const { return attempts_.load(); }
    /// Commits wait inside the store from now until `release`.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        // Wakes all waiting commits, after the lock is dropped so that they can take it at once.
        releasedCondition_.notify_all();
    }

    std::optional<DetailCacheState> state(const std::string&) override { return std::nullopt; }
    DetailCacheOpenDecision beginOpen(const std::string&, std::int64_t) override {
        return DetailCacheOpenDecision::fetch(30);
    }
    void openFailed(const std::string&, std::int64_t) override {}
    bool shouldFetch(const std::string&) override { return true; }
    bool persistsMessages() const override { return persists.load(); }
    bool shouldAppendLiveMessage(const std::string&) override { return appendsLive.load(); }
    void commitMessages(const std::string& sessionID, const std::vector<DetailCachePersistItem>& items,
                        const std::optional<DetailCachePage>&, std::int64_t) override {
        {
            std::unique_lock lock(mutex_);
            // The predicate is checked again on waking, so a stray wake-up does not let a held
            // commit through.
            releasedCondition_.wait(lock, [this] { return !held_; });
        }
        ++attempts_;
        if (failuresLeft.load() > 0) {
            --failuresLeft;
            // Thrown before anything is recorded: with `failuresLeft` at 2, three commits give
            // three attempts and one record.
            throw DetailCacheCommitError(DetailCacheCommitError::Code::storeUnavailable);
        }
        std::lock_guard lock(mutex_);
        commits_.push_back({sessionID, items});
    }
    std::vector<SessionMessage> cachedMessages(const std::string&, std::optional<std::int64_t>,
                                               int) override {
        return {};
    }
    bool hasCachedMessages(const std::string&) override { return false; }
    std::vector<std::string> pendingOpenSessionIDs() override { return {}; }
    std::int64_t messageCacheBytes() override { return 0; }
    std::int64_t clearMessageCache() override { return 0; }
    void removeMessages(const std::string&) override {}

private:
    mutable std::mutex mutex_;
    std::condition_variable releasedCondition_;
    bool held_ = false;
    std::vector<Commit> commits_;
    std::atomic<std::size_t> attempts_{0};
};

} // namespace zentrova::kit::sync_engine_testing
