#pragma once
// What becomes of a queued reply when the phone comes back: delivered, refused, still waiting, to be
// posted again, kept unconfirmed, or given up.

#include "kit/Inject/PersistedTerminalSend.hpp"
#include "kit/Inject/TerminalInjectAck.hpp"
#include "platform/runtime/Clock.hpp"

#include <optional>
#include <set>
#include <string>

namespace zentrova::kit {

struct TerminalQueueRestore {
    struct Action {
        enum class Kind { refused, queued, repost, unconfirmed, delivered, expired };
        Kind kind = Kind::queued;
        /// The ack that refused, failed or held the message, for `refused`.
        std::optional<TerminalInjectAck> ack;

        static Action refused(TerminalInjectAck ack) { return {Kind::refused, std::move(ack)}; }
        static Action of(Kind kind) { return {kind, std::nullopt}; }
        friend bool operator==(const Action&, const Action&) = default;
    };

    /// `inboxRequestIDs`: the request ids in the session's inbox; `ack`: the status document's ack of
    /// this request; `macHeld`: the computer reports that it holds the session's requests.
    static Action action(const PersistedTerminalSend& message, const std::set<std::string>& inboxRequestIDs,
                         const std::optional<TerminalInjectAck>& ack, platform::Clock::WallTime now,
                         bool macHeld);
};

} // namespace zentrova::kit
