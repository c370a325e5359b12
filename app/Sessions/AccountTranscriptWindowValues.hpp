#pragma once
// The transcript of the sessions window's detail pane as account reads produce it: message rows and
// the account fields (version, loaded pages, read target, title, agent). Only what account reads,
// replies and read marks use.

#include "app/Sessions/AccountPageWindow.hpp"
#include "app/Sessions/AccountTranscriptVersion.hpp"
#include "kit/ReadMarks/ReplyReadTarget.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct SessionWindowMessage {
    enum class Kind { user, agent, deliveredFile, notice };

    /// Position-based, unique within one transcript.
    std::int64_t id = 0;
    Kind kind = Kind::agent;
    std::string text;
    /// The relay message's local id, for rows of a relay transcript.
    std::optional<std::string> accountLocalID;
    /// The stored message the row was made from.
    std::optional<std::string> sourceID;

    friend bool operator==(const SessionWindowMessage&, const SessionWindowMessage&) = default;
};

struct SessionWindowTranscript {
    struct AgentLabel {
        std::string flavor;
        std::string name;
        friend bool operator==(const AgentLabel&, const AgentLabel&) = default;
    };

    std::vector<SessionWindowMessage> messages;
    bool truncated = false;
    std::optional<AccountTranscriptVersion> accountVersion;
    std::optional<AccountPageWindow> accountPages;
    std::optional<kit::ReplyReadTarget> accountReadTarget;
    std::optional<std::string> accountTitle;
    std::optional<AgentLabel> accountAgent;
    /// Position in `messages` up to which the agent's output is complete.
    std::optional<std::int64_t> completedThrough;

    /// The relay session has a newer message than the loaded pages hold.
    bool awaitingLatestMessage() const {
        if (!accountVersion || !accountPages)
            return false;
        std::int64_t last = accountPages->records.empty() ? 0 : accountPages->records.back().seq;
        return last != accountVersion->sequence;
    }

    /// While the agent works, agent output after the last prompt and after the completed part is hidden.
    std::vector<SessionWindowMessage> visibleMessages(bool working) const {
        if (!working)
            return messages;
        std::int64_t limit = -1;
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].kind == SessionWindowMessage::Kind::user)
                limit = static_cast<std::int64_t>(i);
        limit = std::max(limit, completedThrough.value_or(-1));
        std::vector<SessionWindowMessage> shown;
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (static_cast<std::int64_t>(i) <= limit ||
                messages[i].kind == SessionWindowMessage::Kind::user ||
                messages[i].kind == SessionWindowMessage::Kind::notice)
                shown.push_back(messages[i]);
        return shown;
    }

    friend bool operator==(const SessionWindowTranscript&, const SessionWindowTranscript&) = default;
};

} // namespace zentrova::app
