#pragma once
// Why a session cannot be decrypted, stored inside session summaries as its bare raw word.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class SessionUnreadableReason {
    /// Sealed in a version this build cannot read; the app needs an update.
    needsUpdate,
    /// The session's key does not open with the keys of this pairing.
    oldPairing,
    /// The session's key was destroyed.
    destroyed
};

inline constexpr auto sessionUnreadableReasonWire = platform::makeWireTable<SessionUnreadableReason>(
    std::pair{SessionUnreadableReason::needsUpdate, "needsUpdate"},
    std::pair{SessionUnreadableReason::oldPairing, "oldPairing"},
    std::pair{SessionUnreadableReason::destroyed, "destroyed"});

/// The reason whose raw word is exactly `text`; nothing otherwise.
inline std::optional<SessionUnreadableReason> sessionUnreadableReason(std::string_view text) {
    return sessionUnreadableReasonWire.parse(text);
}

} // namespace zentrova::kit
