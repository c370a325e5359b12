#pragma once
// Collects the keys of account-scope settings changed on this device and hands them out in batches
// at least an interval apart, so a burst of changes becomes one document export. Keys live only in
// memory. Every operation holds the lock for its whole run; any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::store {

class SettingsSyncCoalescer {
public:
    static constexpr std::int64_t defaultIntervalMs = 2000;

    explicit SettingsSyncCoalescer(std::int64_t intervalMs = defaultIntervalMs);
    SettingsSyncCoalescer(const SettingsSyncCoalescer&) = delete;
    SettingsSyncCoalescer& operator=(const SettingsSyncCoalescer&) = delete;

    std::int64_t intervalMs() const { return intervalMs_; }
    /// Adds the key; the first mark of a quiet coalescer starts the interval.
    void markDirty(const std::string& key, std::int64_t now);
    /// The dirty keys, sorted; the set stays.
    std::vector<std::string> pendingKeys() const;
    bool hasPendingWrites() const;
    /// The dirty keys, sorted, when some are dirty and the interval since the last batch (or the
    /// first mark) has passed; the set is then cleared and the interval restarts.
    std::optional<std::vector<std::string>> takeBatchIfDue(std::int64_t now);
    /// The dirty keys at once (possibly none); the interval restarts either way.
    std::vector<std::string> forceTakeBatch(std::int64_t now);

private:
    const std::int64_t intervalMs_;
    mutable std::mutex lock_;
    std::set<std::string> dirty_;
    std::optional<std::int64_t> lastFlushMs_;
};

} // namespace zentrova::store
