#pragma once
// How much of the sync engine's local data could be fetched again: the cached message detail and the
// cached session list with its records.

#include <cstdint>

namespace zentrova::kit {

struct LocalSyncCacheUsage {
    /// Bytes of cached message detail, as the detail cache counts them.
    std::int64_t messageBytes = 0;
    /// Bytes of the cached session list and session records files.
    std::int64_t listBytes = 0;

    std::int64_t total() const { return messageBytes + listBytes; }

    friend bool operator==(const LocalSyncCacheUsage&, const LocalSyncCacheUsage&) = default;
};

} // namespace zentrova::kit
