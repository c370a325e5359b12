#pragma once
// Follows one sent command through the exchange with the computer (acknowledgements, refusals,
// completion, the passing of time, the computer's heartbeats) to one outcome, and the two rules that
// read the result: whether a repeated command needs confirmation, and whether the draft can go.
// Pure values and functions; the caller owns the clock and the transport.

#include "kit/Commands/CommandDispatchPolicy.hpp"
#include "kit/Commands/CommandRejectReason.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

using CommandTime = std::chrono::system_clock::time_point;

struct CommandSendTiming {
    /// How long a request typed into a terminal lives on the computer, in seconds.
    static constexpr double macRequestLifetime = 60.0;
};

struct CommandSendOutcome {
    enum class Kind { rejected, accepted, completed, unknown };
    Kind kind = Kind::unknown;
    /// Present exactly for `rejected`.
    std::optional<CommandRejectReason> reason;

    static CommandSendOutcome rejected(CommandRejectReason why) { return {Kind::rejected, std::move(why)}; }
    static CommandSendOutcome of(Kind kind) { return {kind, std::nullopt}; }
    /// The line shown when nobody can tell whether the command ran.
    static std::string unknownLineText();
    friend bool operator==(const CommandSendOutcome&, const CommandSendOutcome&) = default;
};

struct CommandSendPhase {
    /// Absent while sending.
    std::optional<CommandSendOutcome> settled;

    static CommandSendPhase sending() { return {}; }
    static CommandSendPhase settledWith(CommandSendOutcome outcome) { return {std::move(outcome)}; }
    bool isSettled(CommandSendOutcome::Kind kind) const { return settled && settled->kind == kind; }
    friend bool operator==(const CommandSendPhase&, const CommandSendPhase&) = default;
};

struct CommandSendRecord {
    std::string sessionID;
    std::string requestID;
    std::string text;
    CommandPath path = CommandPath::terminal;
    CommandTime sentAt;
    /// After this, silence means the outcome is unknown; only on the terminal path.
    std::optional<CommandTime> deadline;
    CommandSendPhase phase;

    friend bool operator==(const CommandSendRecord&, const CommandSendRecord&) = default;
};

struct CommandSendEvent {
    enum class Kind { refused, clock, macHeartbeat, ackSent, accepted, expired, completed };
    Kind kind = Kind::clock;
    /// The computer's code for `refused`; empty otherwise.
    std::string code;
    /// The time carried by `clock` and `macHeartbeat`.
    std::optional<CommandTime> at;

    static CommandSendEvent refused(std::string code) {
        return {Kind::refused, std::move(code), std::nullopt};
    }
    static CommandSendEvent clock(CommandTime now) { return {Kind::clock, {}, now}; }
    static CommandSendEvent macHeartbeat(CommandTime at) { return {Kind::macHeartbeat, {}, at}; }
    static CommandSendEvent of(Kind kind) { return {kind, {}, std::nullopt}; }
    friend bool operator==(const CommandSendEvent&, const CommandSendEvent&) = default;
};

struct CommandSendReducer {
    /// A record in `sending`; on the terminal path its deadline is `at` plus the allowance (the delay
    /// with which the caller learns the computer's status) plus the request lifetime.
    static CommandSendRecord begin(std::string sessionID, std::string requestID, std::string text,
                                   CommandPath path, CommandTime at, double statusRefreshAllowance);
    /// The record with its phase moved on by `event`, or unchanged when the event belongs to another
    /// send or does not apply in the current phase.
    static CommandSendRecord reduce(const CommandSendRecord& record, std::string_view sessionID,
                                    std::string_view requestID, const CommandSendEvent& event);
    /// True when the same command (blanks at the ends aside) is sent again to the same session after
    /// an unknown outcome.
    static bool needsResendConfirmation(const std::optional<CommandSendRecord>& previous,
                                        std::string_view sessionID, std::string_view text);
};

struct CommandDraftRule {
    /// True only when the draft is exactly the sent text and the command was accepted or completed.
    static bool shouldClearDraft(std::string_view currentDraft, std::string_view sessionID,
                                 const CommandSendRecord& record);
};

} // namespace zentrova::kit
