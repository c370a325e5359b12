#pragma once
// The key space, schema version, limits and lifetimes of the inject channel: the sealed key-value
// documents through which the phone types into terminals on this computer and reads back what
// happened. Both ends build on these constants, so they change only together.

#include "platform/runtime/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct TerminalInject {
    static constexpr int schemaVersion = 1;

    static constexpr std::string_view inboxPrefix = "terminal.in.";
    static constexpr std::string_view statusPrefix = "terminal.st.";
    static constexpr std::string_view capabilityPrefix = "terminal.cap.";
    static constexpr std::string_view bridgeKeyPrefix = "terminal.key.";

    /// Lifetime of every request except a send that waits for idle.
    static constexpr std::chrono::seconds requestLifetime{60};
    /// Lifetime of a send that waits for the agent to become idle; the phone's send queue uses it too.
    static constexpr std::chrono::seconds queuedLifetime{1800};
    /// How long the phone's send queue may resend under the request id it first sent.
    static constexpr std::chrono::hours sameIdRetryHorizon{24};
    /// An inbox counts as watched while its watch stamp is younger than this.
    static constexpr std::chrono::seconds watchLifetime{30};
    /// A status document younger than this is fresh.
    static constexpr std::chrono::seconds statusFresh{30};
    /// A status document at least fresh-age but younger than this is recently stale.
    static constexpr std::chrono::seconds staleGrace{300};
    /// Longest text, in characters after trimming, that the computer types for a request.
    static constexpr int maxTextLength = 4000;
    /// Most requests an inbox holds; the phone keeps the newest.
    static constexpr int maxPendingRequests = 6;

    static std::string inboxKey(std::string_view sessionId);
    static std::string statusKey(std::string_view sessionId);
    static std::string capabilityKey(std::string_view machineId);
    static std::string bridgeKey(std::string_view sessionId);

    /// The rest of an inbox key after its prefix (possibly empty); nothing for any other key.
    static std::optional<std::string> sessionIdFromInboxKey(std::string_view inboxKey);
    /// The same for a status key.
    static std::optional<std::string> sessionIdFromStatusKey(std::string_view statusKey);

    /// Milliseconds since 1970 of `date`, truncated toward zero.
    static std::int64_t nowMilliseconds(platform::Clock::WallTime date);

    /// The age of a millisecond stamp at `nowMs` (negative for a stamp in the future), or nothing when
    /// the difference of the two millisecond counts does not fit in 64 bits: a stamp that far off has
    /// no meaningful age, and every rule that asks for one answers as for a stamp long past.
    static std::optional<std::chrono::milliseconds> age(std::int64_t nowMs, std::int64_t stampMs);

    /// The stable id of a prompt or menu: its parts joined by U+001F, hashed with 64-bit FNV-1a over
    /// the UTF-8 bytes, in lower-case hexadecimal without leading zeros.
    static std::string stableID(std::initializer_list<std::string_view> head,
                                const std::vector<std::string>& labels);

    /// A fresh random request id, as lower-case UUID text.
    static std::string newRequestID();
};

} // namespace zentrova::kit
