#pragma once
// The signals that decide whether a message typed now can reach a session, and by which route.

#include "platform/WireEnum.hpp"

#include <cstdint>
#include <string>

namespace zentrova::watch {

enum class SessionPresence { visible, ended, deleted };
enum class ComputerReachability { online, reconnecting, offline };
enum class PhoneLink { connected, reconnecting, offline };
/// `unknown`: the machine list is loaded and does not hold the session's computer.
enum class MachineSignal { unknown, online, reconnecting, offline };
enum class CapabilitySignal { notRead, readFailed, absent, off, on };
enum class ChannelSignal { notApplicable, published, notPublished };
enum class TurnSignal { idle, running, waitingApproval, awaitingInput };

struct ComputerReachabilities {
    static bool isReachable(ComputerReachability reachability) {
        return reachability != ComputerReachability::offline;
    }
    /// "在线", "重新连接中" or "离线", localised.
    static std::string label(ComputerReachability reachability);
};

/// The terminal screen as the computer reads it; its raw values travel between computer and apps.
enum class TerminalScreenState {
    idle,
    busy,
    waitingApproval,
    unsupportedDialog,
    draft,
    notAttached,
    shell,
    unsupported,
    unknown
};

/// Raw values match exactly: case-sensitive, no trimming.
inline constexpr auto terminalScreenStateWire = platform::makeWireTable<TerminalScreenState>(
    std::pair{TerminalScreenState::idle, "idle"}, std::pair{TerminalScreenState::busy, "busy"},
    std::pair{TerminalScreenState::waitingApproval, "waiting-approval"},
    std::pair{TerminalScreenState::unsupportedDialog, "unsupported-dialog"},
    std::pair{TerminalScreenState::draft, "draft"},
    std::pair{TerminalScreenState::notAttached, "not-attached"},
    std::pair{TerminalScreenState::shell, "shell"},
    std::pair{TerminalScreenState::unsupported, "unsupported"},
    std::pair{TerminalScreenState::unknown, "unknown"});

struct TerminalSignal {
    /// `state`: read now; `lastKnown`: an earlier reading not confirmed now; `reopening`: the terminal
    /// is being reopened.
    enum class Kind { state, lastKnown, unknown, reopening };
    Kind kind = Kind::unknown;
    TerminalScreenState screen = TerminalScreenState::unknown;

    static TerminalSignal state(TerminalScreenState s) { return {Kind::state, s}; }
    static TerminalSignal lastKnown(TerminalScreenState s) { return {Kind::lastKnown, s}; }
    static TerminalSignal unknownScreen() { return {Kind::unknown, TerminalScreenState::unknown}; }
    static TerminalSignal reopening() { return {Kind::reopening, TerminalScreenState::unknown}; }
    bool isState(TerminalScreenState s) const { return kind == Kind::state && screen == s; }
    friend bool operator==(const TerminalSignal&, const TerminalSignal&) = default;
};

struct ResumeSignal {
    bool blocked = false;
    /// A finished, already localised sentence; only for a blocked resume.
    std::string reason;

    static ResumeSignal possible() { return {}; }
    static ResumeSignal blockedBy(std::string reason) { return {true, std::move(reason)}; }
    friend bool operator==(const ResumeSignal&, const ResumeSignal&) = default;
};

struct SessionControl {
    enum class Kind { plainTerminalMirror, hostApp, phoneRemote, wrappedTerminal, historyMirror };
    Kind kind = Kind::phoneRemote;
    /// plainTerminalMirror only.
    bool canType = false;
    /// hostApp only: the app that manages the session.
    std::string hostApp;

    static SessionControl plainTerminalMirror(bool canType) {
        return {Kind::plainTerminalMirror, canType, {}};
    }
    static SessionControl host(std::string name) { return {Kind::hostApp, false, std::move(name)}; }
    static SessionControl of(Kind kind) { return {kind, false, {}}; }
    friend bool operator==(const SessionControl&, const SessionControl&) = default;
};

struct SessionStateInput {
    bool sessionActive = false;
    bool deleted = false;
    /// The conversation went on in a new session.
    bool continuedElsewhere = false;
    bool undecryptable = false;
    SessionControl control;
    /// The computer is set to monitor only.
    bool monitorOnly = false;
    PhoneLink phoneLink = PhoneLink::connected;
    MachineSignal machine = MachineSignal::online;
    CapabilitySignal capability = CapabilitySignal::notRead;
    ChannelSignal channel = ChannelSignal::notApplicable;
    bool directSupported = false;
    TerminalSignal terminal;
    TurnSignal turn = TurnSignal::idle;
    std::int64_t subagentsRunning = 0;
    ResumeSignal resume;
    /// Seconds the app has waited for the computer to answer; may be NaN.
    double waitingForMacSeconds = 0;
    /// The computer holds messages for this session.
    bool macHolding = false;
    friend bool operator==(const SessionStateInput&, const SessionStateInput&) = default;
};

} // namespace zentrova::watch
