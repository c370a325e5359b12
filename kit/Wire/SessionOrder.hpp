#pragma once
// The order of a relay session listing: absent for the relay's default, `activity` for latest
// activity first.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class SessionOrder { activity };

inline constexpr auto sessionOrderNames =
    platform::makeWireTable<SessionOrder>(std::pair{SessionOrder::activity, "activity"});

/// The order whose raw value is exactly `text`.
inline std::optional<SessionOrder> sessionOrderFromRawValue(std::string_view text) {
    return sessionOrderNames.parse(text);
}

} // namespace zentrova::kit
