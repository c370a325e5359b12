/*
 * Serves process listings from one stored table while it is younger than the lifetime, and asks
 * the source otherwise. Only snapshot fills the table; processEntry looks in it while it is fresh,
 * under the same mutex. Working directories and environments go straight to the source.
 */
#include "platform/process/ProcessSnapshotCache.hpp"

#include "platform/runtime/Clock.hpp"

#include <stdexcept>

namespace zentrova::platform {

ProcessSnapshotCache::ProcessSnapshotCache(std::shared_ptr<const ProcessListing> source, const Clock& clock,
                                           std::chrono::nanoseconds lifetime)
    : source_(std::move(source))
    , clock_(&clock)
    , lifetime_(lifetime) {
    if (!source_)
        throw std::invalid_argument("ProcessSnapshotCache needs a process listing to read");
}

std::vector<ProcessEntry> ProcessSnapshotCache::snapshot() const {
    std::lock_guard guard(mutex_);
    const auto now = clock_->monotonicNow();
    // With a lifetime of 250 ms, a table whose read began at 0 still serves at 249 and is read
    // again at 250.
    if (readAt_ && now - *readAt_ < lifetime_)
        return entries_;
    entries_ = source_->snapshot();
    if (entries_.empty())
        readAt_.reset();
    else
        readAt_ = now;
    return entries_;
}

std::optional<ProcessEntry> ProcessSnapshotCache::processEntry(std::int32_t pid) const {
    {
        std::lock_guard guard(mutex_);
        if (readAt_ && clock_->monotonicNow() - *readAt_ < lifetime_) {
            for (const auto& e : entries_)
                if (e.pid == pid)
                    return e;
            // A process started since the table was read counts as absent until the table expires.
            return std::nullopt;
        }
    }
    // Asked with the mutex released, so this look does not hold up snapshot.
    return source_->processEntry(pid);
}

std::optional<std::string> ProcessSnapshotCache::workingDirectory(std::int32_t pid) const {
    return source_->workingDirectory(pid);
}

std::optional<std::vector<std::string>> ProcessSnapshotCache::environment(std::int32_t pid) const {
    return source_->environment(pid);
}

const std::shared_ptr<const ProcessSnapshotCache>& ProcessSnapshotCache::shared() {
    static const std::shared_ptr<const ProcessSnapshotCache> cache =
        std::make_shared<ProcessSnapshotCache>(std::make_shared<SystemProcessTable>(), SystemClock::shared());
    return cache;
}

} // namespace zentrova::platform
