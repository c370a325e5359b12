#pragma once
// The permission modes that a user message may ask for the turn it starts.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class MessagePermissionMode {
    default_,
    auto_,
    acceptEdits,
    bypassPermissions,
    plan,
    safeYolo,
    readOnly,
    yolo
};

inline constexpr auto messagePermissionModeNames = platform::makeWireTable<MessagePermissionMode>(
    std::pair{MessagePermissionMode::default_, "default"}, std::pair{MessagePermissionMode::auto_, "auto"},
    std::pair{MessagePermissionMode::acceptEdits, "acceptEdits"},
    std::pair{MessagePermissionMode::bypassPermissions, "bypassPermissions"},
    std::pair{MessagePermissionMode::plan, "plan"}, std::pair{MessagePermissionMode::safeYolo, "safe-yolo"},
    std::pair{MessagePermissionMode::readOnly, "read-only"}, std::pair{MessagePermissionMode::yolo, "yolo"});

/// The mode whose raw value is exactly `raw` (case-sensitive, no trimming).
constexpr std::optional<MessagePermissionMode> messagePermissionMode(std::string_view raw) {
    return messagePermissionModeNames.parse(raw);
}

constexpr std::string_view rawValue(MessagePermissionMode mode) {
    return messagePermissionModeNames.name(mode);
}

} // namespace zentrova::kit
