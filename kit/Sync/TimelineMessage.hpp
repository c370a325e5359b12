#pragma once
// One message of a session timeline as the phone's sync engine hands it to the conversation views:
// decrypted, reduced to a role and a display text. Lives in memory only.

#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

enum class TimelineRole { user, agent, session, undecryptable };

inline constexpr auto timelineRoleWire = platform::makeWireTable<TimelineRole>(
    std::pair{TimelineRole::user, "user"}, std::pair{TimelineRole::agent, "agent"},
    std::pair{TimelineRole::session, "session"}, std::pair{TimelineRole::undecryptable, "undecryptable"});

/// The role whose text value is exactly `text`; nothing otherwise.
inline std::optional<TimelineRole> timelineRole(std::string_view text) {
    return timelineRoleWire.parse(text);
}

/// Read from the relay: `delivered`; only in the device's outbox: the outbox entry's state.
enum class MessageDeliveryState { queued, delivered, sending, failed };

/// Why a timeline is read: `userOpen` may open the session on the relay, `cachedOnly` answers from
/// what the engine already holds.
enum class TimelineReadOrigin { userOpen, cachedOnly };

struct TimelineMessage {
    /// The seq of a message that exists only in the outbox: one below the largest 64-bit value.
    static constexpr std::int64_t outboxSeq = 9223372036854775806;

    std::string id;
    std::int64_t seq = 0;
    std::optional<std::string> localId;
    std::int64_t createdAt = 0;
    TimelineRole role = TimelineRole::user;
    std::string text;
    /// The content could not be decrypted and `text` is a placeholder.
    bool isEncryptedPlaceholder = false;
    MessageDeliveryState deliveryState = MessageDeliveryState::delivered;
    bool isTurnEnd = false;
    bool isReceiptOnly = false;
    /// Notices within one run that a stored body changed; never stored or sent.
    std::int64_t bodyFingerprint = 0;

    friend bool operator==(const TimelineMessage&, const TimelineMessage&) = default;
};

} // namespace zentrova::kit
