#pragma once
// One open hole in a session's relay sequence: the relay rows just below and above it, how far the
// computer's history has been paged to fill it, and what has been handled so far.

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace zentrova::kit {

struct RelayGap {
    std::int64_t lowerSeq = 0;
    std::int64_t upperSeq = 0;
    /// History records at or before it lie below the hole.
    std::int64_t lowerTime = 0;
    /// History records at or after it lie above the hole; the largest value without a known upper row.
    std::int64_t upperTime = std::numeric_limits<std::int64_t>::max();
    /// The history cursor reached so far; none before the first page.
    std::optional<std::string> beforeCursor;
    /// Rows materialized into the hole are numbered below it; stays above `lowerSeq`.
    std::int64_t floor = 0;
    std::set<std::string> seenRecordIds;

    /// "<lower>-<upper>", the key the ledger remembers a finished hole by.
    static std::string key(std::int64_t lowerSeq, std::int64_t upperSeq);
    std::string key() const { return key(lowerSeq, upperSeq); }
    /// At least one number is missing between the rows and the lower row is a real one (1 or more).
    static bool isHole(std::int64_t lowerSeq, std::int64_t upperSeq);

    friend bool operator==(const RelayGap&, const RelayGap&) = default;
};

} // namespace zentrova::kit
