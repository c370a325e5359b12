#pragma once
// One reply the phone typed for a terminal session and keeps until the computer acks it, so that it
// survives the app being closed.

#include "kit/Files/TerminalInjectAttachment.hpp"
#include "kit/Inject/TerminalInjectRequest.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"
#include "platform/runtime/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct PersistedTerminalSend {
    enum class State { posting, queued, expired, waitingTerminal, unconfirmed };

    /// The id of the inject request that carries the message.
    std::string requestId;
    std::string sessionId;
    std::string text;
    /// Milliseconds since 1970 when the user sent it.
    std::int64_t createdAt = 0;
    bool reopen = false;
    bool clearDraft = false;
    std::optional<std::vector<TerminalInjectAttachment>> attachments;
    State state = State::posting;
    std::optional<bool> noteRoom;

    /// The time since `createdAt`; the longest duration when the stamp is too far off to subtract, so
    /// that such a message counts as long expired.
    std::chrono::milliseconds age(platform::Clock::WallTime now) const;
    /// The send request that posts the message again under its own id, stamped `now`.
    TerminalInjectRequest request(platform::Clock::WallTime now, bool noteRoomNow) const;

    friend bool operator==(const PersistedTerminalSend&, const PersistedTerminalSend&) = default;
};

inline constexpr auto persistedTerminalSendStateNames = platform::makeWireTable<PersistedTerminalSend::State>(
    std::pair{PersistedTerminalSend::State::posting, "posting"},
    std::pair{PersistedTerminalSend::State::queued, "queued"},
    std::pair{PersistedTerminalSend::State::expired, "expired"},
    std::pair{PersistedTerminalSend::State::waitingTerminal, "waiting-terminal"},
    std::pair{PersistedTerminalSend::State::unconfirmed, "unconfirmed"});

void to_json(platform::Json& j, const PersistedTerminalSend& v);
/// Strict: every key but "attachments" and "noteRoom" is required and the state must be known.
void from_json(const platform::Json& j, PersistedTerminalSend& v);

} // namespace zentrova::kit
