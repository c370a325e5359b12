/*
 * Decides which transcript rows show while the agent works and whether the reply on display may
 * count as read. `replyToMark` builds on the other two: the loaded pages must be current and the
 * last visible row must be the target reply.
 */
#include "app/SessionsWindow/SessionWindowTranscript.hpp"

#include <algorithm>

namespace zentrova::app {

std::vector<SessionWindowMessage> SessionWindowTranscript::visibleMessages(bool working) const {
    if (!working)
        return messages;
    std::int64_t lastUser = -1;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].kind == SessionWindowMessage::Kind::user)
            lastUser = static_cast<std::int64_t>(i);
    // For user, agent, user, agent, notice with nothing completed, the limit is 2: row 3 stays
    // hidden and the notice at 4 shows. With `completedThrough` at 3, row 3 shows too.
    const auto limit = std::max(lastUser, completedThrough.value_or(-1));
    std::vector<SessionWindowMessage> out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        if (static_cast<std::int64_t>(i) <= limit || m.kind == SessionWindowMessage::Kind::user ||
            m.kind == SessionWindowMessage::Kind::notice)
            out.push_back(m);
    }
    return out;
}

bool SessionWindowTranscript::awaitingLatestMessage() const {
    if (!accountVersion || !accountPages)
        return false;
    const auto& records = accountPages->records;
    return (records.empty() ? 0 : records.back().seq) != accountVersion->sequence;
}

std::optional<DisplayedAccountReply> SessionWindowTranscript::replyToMark(bool working) const {
    if (!accountVersion || awaitingLatestMessage())
        return std::nullopt;
    const auto& target = accountReadTarget;
    if (!target || target->through != accountVersion->sequence || !target->isLatestInConversation)
        return std::nullopt;
    // A reply hidden as still in progress is not the last visible row, so it is not marked.
    const auto visible = visibleMessages(working);
    if (visible.empty() || visible.back().kind != SessionWindowMessage::Kind::agent ||
        visible.back().sourceID != target->rowID)
        return std::nullopt;
    return DisplayedAccountReply{*accountVersion, target->rowID};
}

} // namespace zentrova::app
