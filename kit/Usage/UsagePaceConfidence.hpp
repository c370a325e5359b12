#pragma once
// How reliable a quota window's pace figures are; any other text reads as `low`.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class UsagePaceConfidence { low, medium, high };

inline constexpr auto usagePaceConfidenceNames = platform::makeWireTable<UsagePaceConfidence>(
    std::pair{UsagePaceConfidence::low, "low"}, std::pair{UsagePaceConfidence::medium, "medium"},
    std::pair{UsagePaceConfidence::high, "high"});

/// The case whose raw value is exactly `text`.
inline std::optional<UsagePaceConfidence> usagePaceConfidenceFromRawValue(std::string_view text) {
    return usagePaceConfidenceNames.parse(text);
}
inline std::string_view rawValue(UsagePaceConfidence value) {
    return usagePaceConfidenceNames.name(value);
}

} // namespace zentrova::kit
