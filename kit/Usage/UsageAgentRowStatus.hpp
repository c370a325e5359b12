#pragma once
// The state of an agent row of the usage window; only ok and partial rows carry numbers. Its cases
// and their words are those of a collection's outcome, so it is that type under the row's name.

#include "kit/Usage/UsageAgentStatus.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

using UsageAgentRowStatus = UsageAgentStatus;

/// The case whose raw value is exactly `text`.
inline std::optional<UsageAgentRowStatus> usageAgentRowStatusFromRawValue(std::string_view text) {
    return usageAgentStatusFromRawValue(text);
}

} // namespace zentrova::kit
