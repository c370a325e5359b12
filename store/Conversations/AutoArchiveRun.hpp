#pragma once
// What one auto-archive run did.

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::store {

struct AutoArchiveRun {
    std::int64_t autoDays = 0;
    std::int64_t cutoffMs = 0;
    std::int64_t archivedCount = 0;
    /// Batches that archived at least one conversation.
    std::int64_t transactionCount = 0;
    /// The longest such batch, in milliseconds of the monotonic clock.
    double maxTransactionMs = 0;
    std::vector<std::string> archivedConversationIDs{};

    static AutoArchiveRun none() { return {}; }

    friend bool operator==(const AutoArchiveRun&, const AutoArchiveRun&) = default;
};

} // namespace zentrova::store
