#pragma once
// What one eviction pass of the local message cache did.

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::store {

struct DetailCacheEvictionResult {
    /// In eviction order.
    std::vector<std::string> evictedConversationIDs{};
    /// The recorded bytes of the evicted conversations.
    std::int64_t bytesFreed = 0;
    /// Cached bytes after the pass.
    std::int64_t remainingBytes = 0;
    /// Conversations the pass could not touch (waiting for the user, drafts with attachments, open).
    int protectedCount = 0;

    friend bool operator==(const DetailCacheEvictionResult&, const DetailCacheEvictionResult&) = default;
};

} // namespace zentrova::store
