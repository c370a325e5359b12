/*
 * Translates the sync engine's summaries, machine records and connection states into the input
 * that SessionStateModel::derive takes. stateInput does the main work, calling sessionControl and
 * signal on the way, while the phone's link arrives as an argument already in the form phoneLink
 * returns. Nothing is stored, so equal arguments give equal signals.
 */
#include "watchkit/SessionSummarySignals.hpp"

#include "kit/Models/MirrorAgentKind.hpp"
#include "kit/Sync/ResumeUnavailableReason.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::watch {

SessionControl SessionSummarySignals::sessionControl(const kit::SessionSummary& summary) {
    // An empty host name counts as no host, and the later tests go on.
    if (summary.nativeMirrorHost && !summary.nativeMirrorHost->empty())
        return SessionControl::host(*summary.nativeMirrorHost);
    if (const auto& mirror = summary.terminalMirror) {
        // A missing bridge flag counts as false. Both outcomes return, so a session with a mirror
        // is never classed as a wrapped terminal.
        if (mirror->bridge.value_or(false) || mirror->kind().kind() == kit::MirrorAgentKind::Case::claude)
            return SessionControl::plainTerminalMirror(true);
        return SessionControl::of(SessionControl::Kind::historyMirror);
    }
    // A missing flavour counts as claude, but a missing controlledByUser counts as false. Case is
    // ignored, and an inactive session falls through to phoneRemote.
    if (summary.active && summary.controlledByUser.value_or(false) &&
        platform::text::lowercased(summary.agentFlavor.value_or("claude")) == "claude")
        return SessionControl::of(SessionControl::Kind::wrappedTerminal);
    return SessionControl::of(SessionControl::Kind::phoneRemote);
}

SessionStateInput SessionSummarySignals::stateInput(const kit::SessionSummary& summary,
                                                    const std::optional<kit::MachineSummary>& machine,
                                                    bool machinesLoaded, PhoneLink phoneLink, bool deleted,
                                                    bool continuedElsewhere, bool monitorOnly) {
    SessionStateInput input;
    input.sessionActive = summary.active;
    input.deleted = deleted;
    input.continuedElsewhere = continuedElsewhere;
    input.undecryptable = summary.encryptionUnavailable.value_or(false);
    input.control = sessionControl(summary);
    input.monitorOnly = monitorOnly;
    input.phoneLink = phoneLink;
    // unknown makes derive report the session as deleted, so it is used only when the list has
    // loaded and the summary names a machine that was not passed in. While the list is loading,
    // the same session reads as offline.
    if (machine)
        input.machine = signal(*machine);
    else
        input.machine = machinesLoaded && summary.machineId ? MachineSignal::unknown : MachineSignal::offline;
    // With these values and the zero wait below, an active terminal session that may send and has
    // both links up gets connecting from derive.
    input.capability = CapabilitySignal::notRead;
    input.channel = ChannelSignal::notApplicable;
    input.directSupported = false;
    input.terminal = TerminalSignal::unknownScreen();
    // The most pressing signal wins: one pending approval and two pending questions give
    // waitingApproval, even while the session is thinking.
    if (summary.pendingApprovalCount > 0)
        input.turn = TurnSignal::waitingApproval;
    else if (summary.pendingQuestionCount > 0)
        input.turn = TurnSignal::awaitingInput;
    else if (summary.isThinking)
        input.turn = TurnSignal::running;
    else
        input.turn = TurnSignal::idle;
    input.subagentsRunning = summary.runningSubagentCount();
    const auto reason = summary.resumeUnavailableReason;
    // An offline machine is not a block here, because deriveSend tests reachability itself and
    // then answers computerOffline instead of endedCannotResume.
    input.resume = !reason || *reason == kit::ResumeUnavailableReason::machineOffline
                       ? ResumeSignal::possible()
                       : ResumeSignal::blockedBy(kit::modelText(*reason));
    input.waitingForMacSeconds = 0;
    input.macHolding = false;
    return input;
}

MachineSignal SessionSummarySignals::signal(const kit::MachineSummary& machine) {
    if (!machine.isOnline)
        return MachineSignal::offline;
    return machine.isReconnecting ? MachineSignal::reconnecting : MachineSignal::online;
}

// Every state other than Connected and Connecting is offline. The difference matters to derive,
// which holds or refuses messages for an offline phone but not for a reconnecting one.
PhoneLink SessionSummarySignals::phoneLink(const kit::SyncConnectionState& state) {
    if (std::holds_alternative<kit::SyncConnectionState::Connected>(state.value))
        return PhoneLink::connected;
    if (std::holds_alternative<kit::SyncConnectionState::Connecting>(state.value))
        return PhoneLink::reconnecting;
    return PhoneLink::offline;
}

TerminalScreenState SessionSummarySignals::screenState(kit::TerminalInjectState state) {
    switch (state) {
    case kit::TerminalInjectState::idle:
        return TerminalScreenState::idle;
    case kit::TerminalInjectState::busy:
        return TerminalScreenState::busy;
    case kit::TerminalInjectState::waitingApproval:
        return TerminalScreenState::waitingApproval;
    case kit::TerminalInjectState::unsupportedDialog:
        return TerminalScreenState::unsupportedDialog;
    case kit::TerminalInjectState::draft:
        return TerminalScreenState::draft;
    case kit::TerminalInjectState::notAttached:
        return TerminalScreenState::notAttached;
    case kit::TerminalInjectState::shell:
        return TerminalScreenState::shell;
    case kit::TerminalInjectState::unsupported:
        return TerminalScreenState::unsupported;
    case kit::TerminalInjectState::unknown:
        return TerminalScreenState::unknown;
    }
    // Reached only by a value outside the enum, which is treated as an unknown screen.
    return TerminalScreenState::unknown;
}

} // namespace zentrova::watch
