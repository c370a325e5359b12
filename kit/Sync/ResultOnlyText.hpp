#pragma once
// The reduction of a timeline to the user's own messages and the agent's final reply of each turn:
// what the session search indexes of a transcript.

#include "kit/Sync/TimelineMessage.hpp"

#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ResultOnlyText {
    /// The ids of the last agent message with text before each turn's end marker or the next user
    /// message with text; the running turn's candidate counts only when `lastTurnFinished`.
    /// Placeholders and session or undecryptable messages are passed over.
    static std::set<std::string> finalReplyIDs(const std::vector<TimelineMessage>& messages,
                                               bool lastTurnFinished);
    /// The newest of those final replies, found from the end; null when there is none.
    static const TimelineMessage* lastFinalReply(const std::vector<TimelineMessage>& messages,
                                                 bool lastTurnFinished);
    /// In input order: user messages with text and agent messages among the final replies.
    static std::vector<TimelineMessage> indexable(const std::vector<TimelineMessage>& messages,
                                                  bool lastTurnFinished);
};

} // namespace zentrova::kit
