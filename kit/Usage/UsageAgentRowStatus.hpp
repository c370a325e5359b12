#pragma once
// The state of an agent row of the usage window; only ok and partial rows carry numbers.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageAgentRowStatus { ok, partial, noSource, disabled, unsupported, error };

inline constexpr auto usageAgentRowStatusNames = platform::makeWireTable<UsageAgentRowStatus>(
    std::pair{UsageAgentRowStatus::ok, "ok"}, std::pair{UsageAgentRowStatus::partial, "partial"},
    std::pair{UsageAgentRowStatus::noSource, "noSource"},
    std::pair{UsageAgentRowStatus::disabled, "disabled"},
    std::pair{UsageAgentRowStatus::unsupported, "unsupported"},
    std::pair{UsageAgentRowStatus::error, "error"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageAgentRowStatus> usageAgentRowStatusFromRawValue(std::string_view text) {
    return usageAgentRowStatusNames.parse(text);
}
inline std::string_view rawValue(UsageAgentRowStatus value) {
    return usageAgentRowStatusNames.name(value);
}

} // namespace zentrova::kit
