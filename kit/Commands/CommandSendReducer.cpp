/*
 * Tracks one sent command as a value: begin makes a record in the sending phase, and reduce
 * returns a copy moved on by an event that matches its session and request. The private transition
 * function holds the phase table and yields nothing when an event does not apply. The resend and
 * draft rules at the end read the phase that results.
 */
#include "kit/Commands/CommandSendReducer.hpp"

#include "kit/Commands/SlashIntent.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace {

using Outcome = CommandSendOutcome;
using EventKind = CommandSendEvent::Kind;

// The deadline instant itself counts as past. A relay record has no deadline, so it does not time
// out here.
bool pastDeadline(const CommandSendRecord& record, const CommandSendEvent& event) {
    return record.deadline && event.at && *event.at >= *record.deadline;
}

/// The phase that `event` moves the record to, or absent for no change.
std::optional<CommandSendPhase> transition(const CommandSendRecord& record, const CommandSendEvent& event) {
    const auto settle = [](Outcome outcome) { return CommandSendPhase::settledWith(std::move(outcome)); };
    const auto expired = [&] {
        return settle(Outcome::rejected(CommandRejectReason::of(CommandRejectReason::Kind::expired)));
    };
    const CommandSendPhase& phase = record.phase;
    const bool sending = !phase.settled;
    // Unknown is not final: a late reply can still settle the command, so it shares the rules of
    // the sending phase.
    if (sending || phase.isSettled(Outcome::Kind::unknown)) {
        switch (event.kind) {
        case EventKind::refused:
            return settle(Outcome::rejected(CommandRejectReason::macRefused(event.code)));
        case EventKind::clock:
            // The local clock proves only silence, so it yields unknown rather than a rejection.
            // Once the phase is unknown, further ticks change nothing.
            if (sending && pastDeadline(record, event))
                return settle(Outcome::of(Outcome::Kind::unknown));
            return std::nullopt;
        case EventKind::macHeartbeat:
            // A heartbeat at or past the deadline rejects the command as expired, even after the
            // clock made it unknown. With a deadline of 65 s, a tick at 65 gives unknown and a
            // heartbeat at 70 then gives expired.
            if (pastDeadline(record, event))
                return expired();
            return std::nullopt;
        case EventKind::ackSent:
        case EventKind::accepted:
            return settle(Outcome::of(Outcome::Kind::accepted));
        case EventKind::expired:
            return expired();
        case EventKind::completed:
            return settle(Outcome::of(Outcome::Kind::completed));
        }
        return std::nullopt;
    }
    // Accepted can move only to completed; a refusal or expiry arriving after acceptance is
    // ignored. Rejected and completed have no way out.
    if (phase.isSettled(Outcome::Kind::accepted) && event.kind == EventKind::completed)
        return settle(Outcome::of(Outcome::Kind::completed));
    return std::nullopt;
}

} // namespace

std::string CommandSendOutcome::unknownLineText() {
    return KitResources::tr("不确定指令是否已执行，请先看看电脑上的情况。");
}

CommandSendRecord CommandSendReducer::begin(std::string sessionID, std::string requestID, std::string text,
                                            CommandPath path, CommandTime at, double statusRefreshAllowance) {
    CommandSendRecord record{.sessionID = std::move(sessionID),
                             .requestID = std::move(requestID),
                             .text = std::move(text),
                             .path = path,
                             .sentAt = at,
                             .deadline = std::nullopt,
                             .phase = CommandSendPhase::sending()};
    if (path == CommandPath::terminal) {
        // Adds in fractional seconds, then casts to the clock's own tick, dropping any finer part.
        // An allowance of 5 gives a deadline 65 seconds after the send.
        const std::chrono::duration<double> wait(statusRefreshAllowance +
                                                 CommandSendTiming::macRequestLifetime);
        record.deadline = at + std::chrono::duration_cast<CommandTime::duration>(wait);
    }
    return record;
}

CommandSendRecord CommandSendReducer::reduce(const CommandSendRecord& record, std::string_view sessionID,
                                             std::string_view requestID, const CommandSendEvent& event) {
    // Both ids must match, so a late event for an earlier request cannot settle a newer one in the
    // same session.
    if (record.sessionID != sessionID || record.requestID != requestID)
        return record;
    auto next = transition(record, event);
    if (!next)
        return record;
    CommandSendRecord out = record;
    out.phase = std::move(*next);
    return out;
}

bool CommandSendReducer::needsResendConfirmation(const std::optional<CommandSendRecord>& previous,
                                                 std::string_view sessionID, std::string_view text) {
    namespace t = platform::text;
    // The raw texts are compared after trimming, so "/run " repeats "/run" but "/Run" does not,
    // although both classify to the same name.
    return previous && previous->sessionID == sessionID &&
           previous->phase.isSettled(Outcome::Kind::unknown) && SlashIntent::classify(text).isCommand() &&
           t::trim(previous->text, t::isSpaceOrNewline) == t::trim(text, t::isSpaceOrNewline);
}

// Compares without trimming: if the user has typed even one more blank since sending, the draft
// stays. A rejected or unknown outcome keeps it as well.
bool CommandDraftRule::shouldClearDraft(std::string_view currentDraft, std::string_view sessionID,
                                        const CommandSendRecord& record) {
    return record.sessionID == sessionID && record.text == currentDraft &&
           (record.phase.isSettled(Outcome::Kind::accepted) ||
            record.phase.isSettled(Outcome::Kind::completed));
}

} // namespace zentrova::kit
