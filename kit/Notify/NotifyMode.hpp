#pragma once
// How much a computer, an agent or a session notifies, and where a resolved mode came from.

#include "platform/WireEnum.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class NotifyMode { all, approvalOnly, off };

/// Note that `off` travels as "none".
inline constexpr auto notifyModeWire = platform::makeWireTable<NotifyMode>(
    std::pair{NotifyMode::all, "all"}, std::pair{NotifyMode::approvalOnly, "approvalOnly"},
    std::pair{NotifyMode::off, "none"});

/// The mode's title and detail in the interface language, and its symbol image's name.
std::string notifyModeTitle(NotifyMode mode);
std::string notifyModeDetail(NotifyMode mode);
std::string_view notifyModeSymbol(NotifyMode mode);

enum class NotifyLevel { global, computer, agent, session };

struct NotifyResolution {
    /// Absent when no override matched (the caller's own default applies).
    std::optional<NotifyMode> mode{};
    NotifyLevel level = NotifyLevel::global;
    friend bool operator==(const NotifyResolution&, const NotifyResolution&) = default;
};

} // namespace zentrova::kit
