#pragma once
// The outcome of collecting one agent's usage. A section reads any other text, or none, as `error`.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageAgentStatus { ok, partial, noSource, disabled, unsupported, error };

inline constexpr auto usageAgentStatusNames = platform::makeWireTable<UsageAgentStatus>(
    std::pair{UsageAgentStatus::ok, "ok"}, std::pair{UsageAgentStatus::partial, "partial"},
    std::pair{UsageAgentStatus::noSource, "noSource"}, std::pair{UsageAgentStatus::disabled, "disabled"},
    std::pair{UsageAgentStatus::unsupported, "unsupported"}, std::pair{UsageAgentStatus::error, "error"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageAgentStatus> usageAgentStatusFromRawValue(std::string_view text) {
    return usageAgentStatusNames.parse(text);
}
inline std::string_view rawValue(UsageAgentStatus value) {
    return usageAgentStatusNames.name(value);
}

} // namespace zentrova::kit
