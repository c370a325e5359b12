#pragma once
// What kind of source produced usage figures; any other text, or none, reads as `unknown`.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsageSourceKind { localLog, officialClient, officialHelper, officialAPI, estimated, unknown };

inline constexpr auto usageSourceKindNames = platform::makeWireTable<UsageSourceKind>(
    std::pair{UsageSourceKind::localLog, "local-log"},
    std::pair{UsageSourceKind::officialClient, "official-client"},
    std::pair{UsageSourceKind::officialHelper, "official-helper"},
    std::pair{UsageSourceKind::officialAPI, "official-api"},
    std::pair{UsageSourceKind::estimated, "estimated"}, std::pair{UsageSourceKind::unknown, "unknown"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsageSourceKind> usageSourceKindFromRawValue(std::string_view text) {
    return usageSourceKindNames.parse(text);
}
inline std::string_view rawValue(UsageSourceKind value) {
    return usageSourceKindNames.name(value);
}

} // namespace zentrova::kit
