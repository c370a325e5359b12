#pragma once
// A token sum that may be incomplete: some contributions were missing, so it is only a lower bound.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct UsageNumberSum {
    std::int64_t tokens = 0;
    bool isLowerBound = false;

    /// The token text, after "≥" for a lower bound.
    std::string text() const;

    friend bool operator==(const UsageNumberSum&, const UsageNumberSum&) = default;
};

} // namespace zentrova::kit
