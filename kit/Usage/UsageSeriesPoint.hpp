#pragma once
// One bucket of an agent section's usage series; the system writes day buckets only.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageSeriesPoint {
    /// "day" for every point this system writes; another size read from elsewhere is kept.
    std::string bucket = "day";
    /// Start of the bucket; the local day "yyyy-MM-dd" for a day bucket.
    std::string start{};
    std::optional<std::int64_t> totalTokens{};
    /// Tokens of the bucket that were not cache reads.
    std::optional<std::int64_t> freshTokens{};
    std::optional<std::int64_t> requestCount{};

    /// The number a bucket shows: `freshTokens` when known, else `totalTokens`.
    std::optional<std::int64_t> headlineTokens() const { return freshTokens ? freshTokens : totalTokens; }

    /// Throws JsonError for a value that is not an object and, without a text "start", missingKey
    /// "series point without start". A missing bucket reads as "day".
    static UsageSeriesPoint decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const UsageSeriesPoint&, const UsageSeriesPoint&) = default;
};

} // namespace zentrova::kit
