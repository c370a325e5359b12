// The watch's send-state signals read from session and machine summaries: the control table, the
// state input's fields (machine signal without a machine, the turn, the resume), the machine signal
// beside the status facts' reading, the phone link and the screen states by raw value.

#include "watchkit/SessionSummarySignals.hpp"

#include "kit/Sync/ResumeUnavailableReason.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

kit::TerminalMirrorInfo signalsMirror(std::optional<std::string> agent, std::optional<bool> bridge) {
    kit::TerminalMirrorInfo mirror;
    mirror.agent = std::move(agent);
    mirror.bridge = bridge;
    return mirror;
}

TEST(SessionSummarySignalsTest, SessionControlTakesTheFirstRuleThatApplies) {
    using Kind = SessionControl::Kind;
    struct Case {
        const char* what;
        std::optional<std::string> host;
        std::optional<kit::TerminalMirrorInfo> mirror;
        bool active;
        std::optional<bool> controlledByUser;
        std::optional<std::string> flavor;
        SessionControl expected;
    };
    const Case cases[] = {
        {"host app", "Cursor", signalsMirror("codex", true), true, true, {}, SessionControl::host("Cursor")},
        {"empty host", "", {}, false, {}, {}, SessionControl::of(Kind::phoneRemote)},
        {"codex bridged",
         {},
         signalsMirror("codex", true),
         true,
         {},
         {},
         SessionControl::plainTerminalMirror(true)},
        {"codex unbridged",
         {},
         signalsMirror("codex", std::nullopt),
         true,
         {},
         {},
         SessionControl::of(Kind::historyMirror)},
        {"dsh bridge false",
         {},
         signalsMirror("dsh", false),
         true,
         true,
         {},
         SessionControl::of(Kind::historyMirror)},
        {"claude mirror",
         {},
         signalsMirror(std::nullopt, false),
         false,
         {},
         {},
         SessionControl::plainTerminalMirror(true)},
        {"wrapped, no flavor", {}, {}, true, true, {}, SessionControl::of(Kind::wrappedTerminal)},
        {"wrapped, Claude flavor", {}, {}, true, true, "CLAUDE", SessionControl::of(Kind::wrappedTerminal)},
        {"controlled absent", {}, {}, true, {}, {}, SessionControl::of(Kind::phoneRemote)},
        {"inactive", {}, {}, false, true, {}, SessionControl::of(Kind::phoneRemote)},
        {"codex flavor", {}, {}, true, true, "codex", SessionControl::of(Kind::phoneRemote)},
    };
    for (const auto& c : cases) {
        kit::SessionSummary summary;
        summary.nativeMirrorHost = c.host;
        summary.terminalMirror = c.mirror;
        summary.active = c.active;
        summary.controlledByUser = c.controlledByUser;
        summary.agentFlavor = c.flavor;
        EXPECT_EQ(SessionSummarySignals::sessionControl(summary), c.expected) << c.what;
    }
}

TEST(SessionSummarySignalsTest, StateInputFillsEveryFieldFromTheSummaryAndTheCaller) {
    kit::SessionSummary summary;
    summary.active = true;
    summary.machineId = "m1";
    summary.encryptionUnavailable = true;
    summary.pendingQuestionCount = 1;
    summary.isThinking = true;
    summary.resumeUnavailableReason = kit::ResumeUnavailableReason::agentNotResumable;
    kit::MachineSummary machine;
    machine.id = "m1";
    machine.isOnline = true;
    machine.isReconnecting = true;

    const auto input =
        SessionSummarySignals::stateInput(summary, machine, true, PhoneLink::reconnecting, true, true, true);
    SessionStateInput expected;
    expected.sessionActive = true;
    expected.deleted = true;
    expected.continuedElsewhere = true;
    expected.undecryptable = true;
    expected.control = SessionControl::of(SessionControl::Kind::phoneRemote);
    expected.monitorOnly = true;
    expected.phoneLink = PhoneLink::reconnecting;
    expected.machine = MachineSignal::reconnecting;
    expected.turn = TurnSignal::awaitingInput;
    expected.resume =
        ResumeSignal::blockedBy(kit::modelText(kit::ResumeUnavailableReason::agentNotResumable));
    EXPECT_EQ(input, expected);
    EXPECT_FALSE(input.resume.reason.empty());

    struct Case {
        const char* what;
        std::optional<std::string> machineId;
        bool machinesLoaded;
        MachineSignal machine;
    };
    const Case withoutMachine[] = {
        {"loaded, named", "m1", true, MachineSignal::unknown},
        {"not loaded", "m1", false, MachineSignal::offline},
        {"loaded, unnamed", std::nullopt, true, MachineSignal::offline},
    };
    for (const auto& c : withoutMachine) {
        summary.machineId = c.machineId;
        EXPECT_EQ(SessionSummarySignals::stateInput(summary, std::nullopt, c.machinesLoaded,
                                                    PhoneLink::connected, false, false, false)
                      .machine,
                  c.machine)
            << c.what;
    }

    struct Turn {
        std::int64_t approvals, questions;
        bool thinking;
        TurnSignal turn;
    };
    const Turn turns[] = {{2, 1, true, TurnSignal::waitingApproval},
                          {0, 1, true, TurnSignal::awaitingInput},
                          {0, 0, true, TurnSignal::running},
                          {0, 0, false, TurnSignal::idle}};
    for (const auto& t : turns) {
        summary.pendingApprovalCount = t.approvals;
        summary.pendingQuestionCount = t.questions;
        summary.isThinking = t.thinking;
        EXPECT_EQ(SessionSummarySignals::stateInput(summary, std::nullopt, true, PhoneLink::connected, false,
                                                    false, false)
                      .turn,
                  t.turn);
    }

    for (auto reason : {std::optional<kit::ResumeUnavailableReason>{},
                        std::optional(kit::ResumeUnavailableReason::machineOffline)}) {
        summary.resumeUnavailableReason = reason;
        EXPECT_EQ(SessionSummarySignals::stateInput(summary, std::nullopt, true, PhoneLink::connected, false,
                                                    false, false)
                      .resume,
                  ResumeSignal::possible());
    }
}

TEST(SessionSummarySignalsTest, MachineSignalPhoneLinkAndScreenStates) {
    struct Case {
        bool online, reconnecting;
        MachineSignal signal;
    };
    const Case machines[] = {{true, true, MachineSignal::reconnecting},
                             {false, true, MachineSignal::offline},
                             {true, false, MachineSignal::online},
                             {false, false, MachineSignal::offline}};
    for (const auto& c : machines) {
        kit::MachineSummary machine;
        machine.isOnline = c.online;
        machine.isReconnecting = c.reconnecting;
        EXPECT_EQ(SessionSummarySignals::signal(machine), c.signal) << c.online << c.reconnecting;
    }

    EXPECT_EQ(SessionSummarySignals::phoneLink(kit::SyncConnectionState::connected()), PhoneLink::connected);
    EXPECT_EQ(SessionSummarySignals::phoneLink(kit::SyncConnectionState::connecting()),
              PhoneLink::reconnecting);
    EXPECT_EQ(SessionSummarySignals::phoneLink(kit::SyncConnectionState::offline("no network")),
              PhoneLink::offline);

    for (const auto& [state, name] : kit::terminalInjectStateNames.entries) {
        const auto screen = SessionSummarySignals::screenState(state);
        EXPECT_EQ(terminalScreenStateWire.name(screen), name);
    }
}

} // namespace
} // namespace zentrova::watch
