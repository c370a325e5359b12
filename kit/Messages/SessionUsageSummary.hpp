#pragma once
// The token usage of a session as its messages report it: counters that add up over every report, and
// the context size of the latest report that carried one.

#include "platform/JsonValue.hpp"

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct SessionUsageSummary {
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::optional<std::int64_t> contextUsed;
    std::optional<std::int64_t> contextWindow;

    /// Folds one reported usage object in. Each counter takes the first of its keys that holds a number
    /// (a floating one truncated toward zero); the sums stop at the 64-bit limits instead of wrapping.
    /// A number that is not finite or lies outside the 64-bit range counts as no number.
    void absorb(const platform::JsonValue::Object& usage);

    /// The four counters added, held at the 64-bit limits.
    std::int64_t totalTokens() const;
    bool isEmpty() const;

    friend bool operator==(const SessionUsageSummary&, const SessionUsageSummary&) = default;
};

} // namespace zentrova::kit
