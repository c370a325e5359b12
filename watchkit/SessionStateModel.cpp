/*
 * Turns one set of session signals into a single answer, with nothing kept between calls. derive
 * settles presence and reachability first, passes both to deriveSend, then passes the chosen route
 * to deriveActivity, because a session about to be reopened counts as idle. Sessions driven
 * through a terminal take the longer path in deriveTerminalSend, which weighs the age and kind of
 * the screen reading. Throughout, the first matching test wins, so the order of the tests decides
 * which reason is reported.
 */
#include "watchkit/SessionStateModel.hpp"

#include "watchkit/WatchKitResources.hpp"

#include <cmath>

namespace zentrova::watch {

std::string EndedNotes::text(EndedNote note) {
    switch (note) {
    case EndedNote::finished:
        return trWatch("已结束，可恢复");
    case EndedNote::computerOffline:
        return trWatch("电脑离线 · 上线后可继续");
    // Leaves the switch so that the last return also covers a value outside the enum.
    case EndedNote::continuedElsewhere:
        break;
    }
    return trWatch("已在新会话继续");
}

namespace {

using Route = SendRoute::Kind;
using Why = CannotSendReason::Kind;
using Screen = TerminalScreenState;

// canType matters only for a plain mirror; a wrapped terminal counts whatever that flag holds.
bool sessionStateIsTerminalControl(const SessionControl& control) {
    return (control.kind == SessionControl::Kind::plainTerminalMirror && control.canType) ||
           control.kind == SessionControl::Kind::wrappedTerminal;
}

bool sessionStateIsClosedScreen(Screen screen) {
    return screen == Screen::notAttached || screen == Screen::shell;
}

} // namespace

SessionStateAnswer SessionStateModel::derive(const SessionStateInput& input) {
    SessionStateAnswer answer;
    // Deletion beats activity, and an unknown machine counts as deletion: an active session on an
    // unknown machine is deleted, not visible.
    answer.presence = input.deleted || input.machine == MachineSignal::unknown ? SessionPresence::deleted
                      : input.sessionActive                                    ? SessionPresence::visible
                                                                               : SessionPresence::ended;
    switch (input.machine) {
    case MachineSignal::online:
        answer.reachability = ComputerReachability::online;
        break;
    case MachineSignal::reconnecting:
        answer.reachability = ComputerReachability::reconnecting;
        break;
    case MachineSignal::offline:
    case MachineSignal::unknown:
        answer.reachability = ComputerReachability::offline;
        break;
    }
    answer.send = deriveSend(input, answer.presence, answer.reachability);
    answer.activity = deriveActivity(input, answer.presence, answer.reachability, answer.send);
    // The note stays unset unless the session has ended. Continuing elsewhere outranks an offline
    // computer, and a machine that is merely reconnecting gives finished.
    if (answer.presence == SessionPresence::ended)
        answer.endedNote = input.continuedElsewhere                  ? EndedNote::continuedElsewhere
                           : input.machine == MachineSignal::offline ? EndedNote::computerOffline
                                                                     : EndedNote::finished;
    answer.phoneLink = input.phoneLink;
    return answer;
}

// The first three refusals hold for every kind of control, so they come before the switch.
// Terminal sessions then leave for deriveTerminalSend, host apps and mirrors that cannot be typed
// into are refused, and only phone sessions and history mirrors reach the code below the switch.
SendRoute SessionStateModel::deriveSend(const SessionStateInput& input, SessionPresence presence,
                                        ComputerReachability reachability) {
    if (presence == SessionPresence::deleted)
        return SendRoute::cannotSend(Why::deleted);
    if (input.undecryptable)
        return SendRoute::cannotSend(Why::undecryptable);
    if (input.continuedElsewhere)
        return SendRoute::cannotSend(Why::continuedInNewSession);
    switch (input.control.kind) {
    case SessionControl::Kind::plainTerminalMirror:
        if (!input.control.canType)
            return SendRoute::cannotSend(Why::agentReadOnly);
        return deriveTerminalSend(input, reachability);
    case SessionControl::Kind::wrappedTerminal:
        return deriveTerminalSend(input, reachability);
    case SessionControl::Kind::hostApp:
        return SendRoute::cannotSend(Why::hostAppReadOnly, input.control.hostApp);
    case SessionControl::Kind::phoneRemote:
    case SessionControl::Kind::historyMirror:
        break;
    }
    const bool ended = presence == SessionPresence::ended;
    if (ended && input.resume.blocked)
        return SendRoute::cannotSend(Why::endedCannotResume, input.resume.reason);
    const bool offline = reachability == ComputerReachability::offline;
    // Reopening needs both links, so a missing one refuses the message instead of queueing it.
    // With both down the phone is named, being tested first. A history mirror comes this way even
    // while its session is active.
    if (ended || input.control.kind == SessionControl::Kind::historyMirror) {
        if (input.phoneLink == PhoneLink::offline)
            return SendRoute::cannotSend(Why::phoneOffline);
        if (offline)
            return SendRoute::cannotSend(Why::computerOffline);
        return SendRoute::of(Route::reopen);
    }
    // Only a live phone session gets here, and its messages can be held until the missing link
    // returns.
    if (input.phoneLink == PhoneLink::offline)
        return SendRoute::queued(QueueReason::phoneOffline);
    if (offline)
        return SendRoute::queued(QueueReason::computerOffline);
    return SendRoute::of(Route::direct);
}

// A known channel settles the answer by itself. With notApplicable the terminal reading decides: a
// current state with the capability on gives false, the same state with the capability notRead
// gives true, and a terminal already reopening gives false so that deriveTerminalSend can report
// the reopening.
bool SessionStateModel::resumesViaDaemon(const SessionStateInput& input) {
    if (input.sessionActive || !sessionStateIsTerminalControl(input.control))
        return false;
    switch (input.channel) {
    case ChannelSignal::published:
        return false;
    case ChannelSignal::notPublished:
        return true;
    case ChannelSignal::notApplicable:
        break;
    }
    switch (input.terminal.kind) {
    case TerminalSignal::Kind::state:
        return input.capability != CapabilitySignal::on;
    case TerminalSignal::Kind::lastKnown:
    case TerminalSignal::Kind::unknown:
        return true;
    case TerminalSignal::Kind::reopening:
        break;
    }
    return false;
}

SendRoute SessionStateModel::deriveTerminalSend(const SessionStateInput& input,
                                                ComputerReachability reachability) {
    if (input.monitorOnly)
        return SendRoute::cannotSend(Why::monitorOnly);
    if (input.phoneLink == PhoneLink::offline)
        return SendRoute::cannotSend(Why::phoneOffline);
    if (reachability == ComputerReachability::offline)
        return SendRoute::cannotSend(Why::computerOffline);
    const bool active = input.sessionActive;
    // Tested before the capability switch, so an inactive session resumed this way is not refused
    // for a setting that is off or a capability that is absent.
    if (!active && resumesViaDaemon(input)) {
        if (input.resume.blocked)
            return SendRoute::cannotSend(Why::endedCannotResume, input.resume.reason);
        return SendRoute::of(Route::reopen);
    }

    // waiting is the answer for when the readings cannot settle the route yet; held is the reason
    // used at the very end, when an active session shows an unknown screen.
    SendRoute waiting;
    QueueReason held = QueueReason::screenUnclear;
    // With a last known screen or a held message the deadline is not consulted. An active session
    // with macHolding set is queued; the other cases stay connecting.
    if (input.terminal.kind == TerminalSignal::Kind::lastKnown || input.macHolding) {
        waiting = input.macHolding && active ? SendRoute::queued(QueueReason::macHolding)
                                             : SendRoute::of(Route::connecting);
        held = input.macHolding ? QueueReason::macHolding : QueueReason::screenUnclear;
    } else {
        // A wait that is not a number has not reached the deadline.
        const double waited = input.waitingForMacSeconds;
        // A comparison with NaN is false, so without the isnan test NaN would count as past the
        // deadline. The limit itself is past it: 19.9 seconds gives connecting, while 20 queues
        // for an active session and reopens an inactive one.
        if (std::isnan(waited) || waited < macAnswerDeadlineSeconds)
            waiting = SendRoute::of(Route::connecting);
        else
            waiting = active ? SendRoute::queued(QueueReason::macNotAnswering) : SendRoute::of(Route::reopen);
    }

    // Comes before any look at the screen, so an unread capability returns waiting even when the
    // terminal is known to be closed. An absent one is passed over only if the channel is
    // published or direct sending is supported.
    switch (input.capability) {
    case CapabilitySignal::notRead:
    case CapabilitySignal::readFailed:
        return waiting;
    case CapabilitySignal::off:
        return SendRoute::cannotSend(Why::settingOff);
    case CapabilitySignal::absent:
        if (input.channel == ChannelSignal::published || input.directSupported)
            break;
        if (input.channel == ChannelSignal::notPublished)
            return waiting;
        return SendRoute::cannotSend(Why::macTooOld);
    case CapabilitySignal::on:
        break;
    }

    const auto& terminal = input.terminal;
    if (terminal.kind == TerminalSignal::Kind::state && sessionStateIsClosedScreen(terminal.screen))
        return SendRoute::of(Route::reopen);
    if (terminal.kind == TerminalSignal::Kind::reopening)
        return SendRoute::of(Route::reopening);
    // An inactive session with a published channel is reopened whatever its screen shows. When
    // called from deriveSend, an inactive session that gets past this line has a current screen
    // state, the capability on and a channel that is notApplicable.
    if (!active && input.channel == ChannelSignal::published)
        return SendRoute::of(Route::reopen);
    switch (terminal.kind) {
    case TerminalSignal::Kind::unknown:
    case TerminalSignal::Kind::reopening:
        return waiting;
    case TerminalSignal::Kind::lastKnown:
        // An old reading is enough to type, queue or reopen, but not to refuse. A last known
        // waitingApproval gives connecting, where a current one gives cannotSend.
        switch (terminal.screen) {
        case Screen::idle:
            return SendRoute::of(Route::terminalInject);
        case Screen::busy:
            return SendRoute::of(Route::terminalQueued);
        case Screen::notAttached:
        case Screen::shell:
            return SendRoute::of(Route::reopen);
        default:
            return SendRoute::of(Route::connecting);
        }
    case TerminalSignal::Kind::state:
        break;
    }
    switch (terminal.screen) {
    case Screen::idle:
        return SendRoute::of(Route::terminalInject);
    case Screen::busy:
        return SendRoute::of(Route::terminalQueued);
    case Screen::waitingApproval:
        return SendRoute::cannotSend(Why::waitingApproval);
    case Screen::unsupportedDialog:
        return SendRoute::cannotSend(Why::waitingChoice);
    case Screen::draft:
        return SendRoute::cannotSend(Why::terminalDraft);
    case Screen::unsupported:
        return SendRoute::cannotSend(Why::unsupportedTerminal);
    case Screen::notAttached:
    case Screen::shell:
        return SendRoute::of(Route::reopen);
    case Screen::unknown:
        break;
    }
    // The screen is current but unknown. An active session holds the message under the reason
    // chosen earlier; an inactive one refuses it.
    return active ? SendRoute::queued(held) : SendRoute::cannotSend(Why::unknownScreen);
}

SessionDoing SessionStateModel::deriveActivity(const SessionStateInput& input, SessionPresence presence,
                                               ComputerReachability reachability, const SendRoute& send) {
    // A deleted session is reported as ended too, since SessionDoing has no value of its own for
    // it.
    if (presence != SessionPresence::visible)
        return SessionDoing::ended;
    const auto& terminal = input.terminal;
    if (terminal.kind == TerminalSignal::Kind::state && sessionStateIsClosedScreen(terminal.screen))
        return SessionDoing::idle;
    if (!input.sessionActive && input.channel == ChannelSignal::published)
        return SessionDoing::idle;
    if (send.kind == Route::reopen || send.kind == Route::reopening)
        return SessionDoing::idle;
    // Placed after the idle tests, so a closed screen still reads as idle when the computer is
    // offline.
    if (reachability == ComputerReachability::offline)
        return SessionDoing::unknown;
    const auto subagents = [&] {
        return input.subagentsRunning > 0 ? SessionDoing::subagentsOnly : SessionDoing::idle;
    };
    // Only a current state may overrule the turn signal. An idle screen with the turn running
    // gives idle, or subagentsOnly if subagents run; unsupported and unknown screens fall through
    // to the turn.
    if (terminal.kind == TerminalSignal::Kind::state) {
        switch (terminal.screen) {
        case Screen::busy:
            return SessionDoing::working;
        case Screen::waitingApproval:
            return SessionDoing::waitingApproval;
        case Screen::unsupportedDialog:
            return SessionDoing::waitingQuestion;
        case Screen::idle:
        case Screen::draft:
            return subagents();
        default:
            break;
        }
    }
    switch (input.turn) {
    case TurnSignal::running:
        return SessionDoing::working;
    case TurnSignal::waitingApproval:
        return SessionDoing::waitingApproval;
    case TurnSignal::awaitingInput:
        return SessionDoing::waitingQuestion;
    case TurnSignal::idle:
        break;
    }
    return subagents();
}

} // namespace zentrova::watch
