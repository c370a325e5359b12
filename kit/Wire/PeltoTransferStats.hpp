#pragma once
// Process-wide transfer counters of the relay client: answers received, their bytes, requests that
// joined a fetch in flight, repeated attempts and cancelled attempts.

#include <cstdint>
#include <mutex>

namespace zentrova::kit {

class PeltoTransferStats {
public:
    struct Snapshot {
        std::int64_t networkRequests = 0;
        std::int64_t bytesReceived = 0;
        std::int64_t coalescedHits = 0;
        std::int64_t retries = 0;
        std::int64_t cancelled = 0;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    static PeltoTransferStats& shared();

    Snapshot snapshot() const;
    void reset();

    void addAnswer(std::int64_t bytes);
    void addCoalescedHit();
    void addRetry();
    void addCancelled();

private:
    mutable std::mutex mutex_;
    Snapshot counters_;
};

} // namespace zentrova::kit
