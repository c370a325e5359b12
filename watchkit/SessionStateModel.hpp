#pragma once
// The send-state decision: from a session's signals, whether a message typed now can be sent, by
// which route, what the session is doing and whether it has ended. Pure: no clock, no I/O, no
// wording (the texts are the answer's own).

#include "watchkit/SendRoute.hpp"
#include "watchkit/SessionStateInput.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

enum class SessionDoing { ended, unknown, idle, working, waitingApproval, waitingQuestion, subagentsOnly };
enum class EndedNote { finished, computerOffline, continuedElsewhere };

struct EndedNotes {
    static std::string text(EndedNote note);
};

struct SessionStateAnswer {
    std::optional<EndedNote> endedNote;
    SessionPresence presence = SessionPresence::visible;
    ComputerReachability reachability = ComputerReachability::online;
    PhoneLink phoneLink = PhoneLink::connected;
    SendRoute send;
    SessionDoing activity = SessionDoing::idle;
    friend bool operator==(const SessionStateAnswer&, const SessionStateAnswer&) = default;
};

struct SessionStateModel {
    /// How long the app waits for the computer to answer before holding the message.
    static constexpr double macAnswerDeadlineSeconds = 20;

    static SessionStateAnswer derive(const SessionStateInput& input);
    /// Whether sending to this inactive terminal session resumes it on the computer instead of typing.
    static bool resumesViaDaemon(const SessionStateInput& input);
    static SendRoute deriveSend(const SessionStateInput& input, SessionPresence presence,
                                ComputerReachability reachability);
    static SendRoute deriveTerminalSend(const SessionStateInput& input, ComputerReachability reachability);
    static SessionDoing deriveActivity(const SessionStateInput& input, SessionPresence presence,
                                       ComputerReachability reachability, const SendRoute& send);
};

} // namespace zentrova::watch
