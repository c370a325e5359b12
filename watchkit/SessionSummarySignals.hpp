#pragma once
// The watch's send-state signals read from the sync engine's values: how a session is controlled, the
// whole state input of a session summary, a computer's signal, the phone's link and a screen state.
// They belong with the summaries, but the watch kit builds on the kit, so they live here. Pure.

#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "kit/Sync/SyncSnapshot.hpp"
#include "kit/TerminalScreen/TerminalInjectState.hpp"
#include "watchkit/SessionStateInput.hpp"

#include <optional>

namespace zentrova::watch {

struct SessionSummarySignals {
    /// The first that applies: a native mirror host; a terminal mirror (typeable when bridged or of a
    /// Claude Code agent, else a history mirror); an active session the user controls whose flavour is
    /// Claude Code (a wrapped terminal); otherwise a phone session.
    static SessionControl sessionControl(const kit::SessionSummary& summary);
    /// The summary's side of the state input; the caller's context in the arguments, the signals only
    /// a live reading gives (capability, channel, terminal, waiting) at their unread values.
    static SessionStateInput stateInput(const kit::SessionSummary& summary,
                                        const std::optional<kit::MachineSummary>& machine,
                                        bool machinesLoaded, PhoneLink phoneLink, bool deleted,
                                        bool continuedElsewhere, bool monitorOnly);
    /// Offline unless online; online but reconnecting is reconnecting.
    static MachineSignal signal(const kit::MachineSummary& machine);
    static PhoneLink phoneLink(const kit::SyncConnectionState& state);
    /// The screen state of the same raw value.
    static TerminalScreenState screenState(kit::TerminalInjectState state);
};

} // namespace zentrova::watch
