#pragma once
// The computer's answer to one inject request, carried in the session's status document: which
// request, what became of it and what the phone needs to show the outcome.

#include "kit/Inject/TerminalInjectFileRecord.hpp"
#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalInjectAck {
    enum class Result {
        /// The request was carried out.
        sent,
        /// Declined; nothing was done.
        refused,
        /// Tried, and the attempt went wrong.
        failed,
        /// Not carried out yet; a final ack follows.
        held,
    };

    // The reasons of a held ack.
    static constexpr std::string_view heldBusyTurn = "busy-turn";
    static constexpr std::string_view heldWaitingApproval = "waiting-approval";
    static constexpr std::string_view heldScreenUnrecognised = "screen-unrecognised";

    /// The longest cleared draft an ack hands back, in user-perceived characters.
    static constexpr std::size_t maxReplacedDraft = 20000;

    std::string id;
    Result result = Result::sent;
    /// A short lower-case code with hyphens.
    std::optional<std::string> reason;
    /// Milliseconds since 1970 when the outcome was reached.
    std::int64_t at = 0;
    /// The session that carries on after a successful handoff.
    std::optional<std::string> sessionId;
    /// On a failed handoff: whether the session was put back in its terminal.
    std::optional<bool> restored;
    std::optional<TerminalInjectFileRecord> file;
    /// The draft that was cleared to type the phone's text, compacted.
    std::optional<std::string> replacedDraft;

    bool isHeld() const { return result == Result::held; }

    /// The draft compacted (white space and no-break spaces collapsed to single spaces, both ends
    /// trimmed), or nothing when that is empty. Never shortens: check `replacedDraftFits` first.
    static std::optional<std::string> boundedReplacedDraft(std::string_view draft);
    /// True when the compacted draft has at most `maxReplacedDraft` characters.
    static bool replacedDraftFits(std::string_view draft);
    /// The compaction of drafts, shared with the status document's preview.
    static std::string flatDraft(std::string_view text);

    friend bool operator==(const TerminalInjectAck&, const TerminalInjectAck&) = default;
};

inline constexpr auto terminalInjectAckResultNames = platform::makeWireTable<TerminalInjectAck::Result>(
    std::pair{TerminalInjectAck::Result::sent, "sent"},
    std::pair{TerminalInjectAck::Result::refused, "refused"},
    std::pair{TerminalInjectAck::Result::failed, "failed"},
    std::pair{TerminalInjectAck::Result::held, "held"});

void to_json(platform::Json& j, const TerminalInjectAck& v);
/// Strict: "id", a known "result" and "at" are required.
void from_json(const platform::Json& j, TerminalInjectAck& v);

} // namespace zentrova::kit
