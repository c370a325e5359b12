#pragma once
// The transcript the sessions window's detail pane shows, from a local file, a folded conversation
// or the relay (whose reads add the account fields), and which rows show while the agent works.

#include "app/SessionsWindow/AccountPageWindow.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "app/SessionsWindow/DisplayedAccountReply.hpp"
#include "app/SessionsWindow/SessionWindowMessage.hpp"
#include "kit/ReadMarks/ReplyReadTarget.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct SessionWindowTranscript {
    struct AgentLabel {
        std::string flavor;
        std::string name;
        friend bool operator==(const AgentLabel&, const AgentLabel&) = default;
    };

    /// Oldest first.
    std::vector<SessionWindowMessage> messages;
    /// Older content exists that `messages` does not hold.
    bool truncated = false;
    /// The relay session the rows come from, as the read saw it; none for local transcripts.
    std::optional<AccountTranscriptVersion> accountVersion;
    /// The loaded window of relay message pages.
    std::optional<AccountPageWindow> accountPages;
    std::optional<kit::ReplyReadTarget> accountReadTarget;
    std::optional<std::string> accountTitle;
    std::optional<AgentLabel> accountAgent;
    /// The position up to which the agent's output is complete.
    std::optional<std::int64_t> completedThrough;

    /// Every row when the agent is not working; while it works, the rows up to the last prompt (or
    /// `completedThrough` when that is later) and every later prompt and notice.
    std::vector<SessionWindowMessage> visibleMessages(bool working) const;
    /// The relay session has a newer message than the loaded pages hold: the last loaded record's
    /// sequence (0 without records) is not the version's. False without both account values.
    bool awaitingLatestMessage() const;
    /// The reply that may count as displayed; nothing on every doubt (the pages do not reach the
    /// session's newest message, a later row follows, or the reply is still being written).
    std::optional<DisplayedAccountReply> replyToMark(bool working) const;
    friend bool operator==(const SessionWindowTranscript&, const SessionWindowTranscript&) = default;
};

} // namespace zentrova::app
