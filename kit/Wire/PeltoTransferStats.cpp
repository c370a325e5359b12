/*
 * Keeps the relay client's counters in one shared object, where each update and each read takes
 * the same mutex.
 */
#include "kit/Wire/PeltoTransferStats.hpp"

namespace zentrova::kit {

PeltoTransferStats& PeltoTransferStats::shared() {
    static PeltoTransferStats stats;
    return stats;
}

// Returns a copy made under the lock, so the five numbers belong to one moment.
PeltoTransferStats::Snapshot PeltoTransferStats::snapshot() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

void PeltoTransferStats::reset() {
    std::lock_guard lock(mutex_);
    counters_ = {};
}

// Both counters change under one lock, so a snapshot cannot show an answer without its bytes.
void PeltoTransferStats::addAnswer(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    counters_.networkRequests += 1;
    counters_.bytesReceived += bytes;
}

void PeltoTransferStats::addCoalescedHit() {
    std::lock_guard lock(mutex_);
    counters_.coalescedHits += 1;
}

void PeltoTransferStats::addRetry() {
    std::lock_guard lock(mutex_);
    counters_.retries += 1;
}

void PeltoTransferStats::addCancelled() {
    std::lock_guard lock(mutex_);
    counters_.cancelled += 1;
}

} // namespace zentrova::kit
