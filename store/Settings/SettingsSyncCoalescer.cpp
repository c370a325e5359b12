/*
 * Gathers changed keys in a sorted set and releases them as one batch, so a key marked repeatedly
 * appears once. Callers supply the time, which must come from one millisecond clock.
 */
#include "store/Settings/SettingsSyncCoalescer.hpp"

namespace zentrova::store {

SettingsSyncCoalescer::SettingsSyncCoalescer(std::int64_t intervalMs)
    : intervalMs_(intervalMs) {}

void SettingsSyncCoalescer::markDirty(const std::string& key, std::int64_t now) {
    std::lock_guard guard(lock_);
    dirty_.insert(key);
    if (!lastFlushMs_)
        lastFlushMs_ = now;
}

std::vector<std::string> SettingsSyncCoalescer::pendingKeys() const {
    std::lock_guard guard(lock_);
    return {dirty_.begin(), dirty_.end()};
}

bool SettingsSyncCoalescer::hasPendingWrites() const {
    std::lock_guard guard(lock_);
    return !dirty_.empty();
}

std::optional<std::vector<std::string>> SettingsSyncCoalescer::takeBatchIfDue(std::int64_t now) {
    std::lock_guard guard(lock_);
    if (dirty_.empty())
        return std::nullopt;
    // With an interval of 2000 and a first mark at 1000, a call at 2999 gets nothing and one at
    // 3000 gets the batch. Later marks do not postpone it.
    if (lastFlushMs_ && now - *lastFlushMs_ < intervalMs_)
        return std::nullopt;
    std::vector<std::string> batch(dirty_.begin(), dirty_.end());
    dirty_.clear();
    lastFlushMs_ = now;
    return batch;
}

std::vector<std::string> SettingsSyncCoalescer::forceTakeBatch(std::int64_t now) {
    std::lock_guard guard(lock_);
    std::vector<std::string> batch(dirty_.begin(), dirty_.end());
    dirty_.clear();
    lastFlushMs_ = now;
    return batch;
}

} // namespace zentrova::store
