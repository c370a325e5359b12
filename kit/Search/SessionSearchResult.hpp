#pragma once
// One session that a search found, with its points and a short excerpt around a hit.

#include "kit/Search/SessionSearchField.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SessionSearchResult {
    std::string sessionId;
    std::int64_t score = 0;
    /// Every field in which some term matched.
    SessionSearchField matchedFields;
    /// The query's terms in query order (every term must match).
    std::vector<std::string> matchedTerms;
    std::int64_t updatedAt = 0;
    std::optional<std::string> snippet;

    friend bool operator==(const SessionSearchResult&, const SessionSearchResult&) = default;
};

} // namespace zentrova::kit
