#include "kit/Sync/ResultOnlyText.hpp"

#include <optional>

namespace zentrova::kit {

std::set<std::string> ResultOnlyText::finalReplyIDs(const std::vector<TimelineMessage>& messages,
                                                    bool lastTurnFinished) {
    std::set<std::string> finals;
    std::optional<std::string> candidate;
    const auto commit = [&] {
        if (candidate)
            finals.insert(*candidate);
        candidate.reset();
    };
    for (const auto& message : messages) {
        if (message.isEncryptedPlaceholder || message.role == TimelineRole::session ||
            message.role == TimelineRole::undecryptable)
            continue;
        if (message.role == TimelineRole::agent) {
            if (message.isTurnEnd)
                commit();
            else if (!message.text.empty())
                candidate = message.id;
        } else if (message.role == TimelineRole::user && !message.text.empty()) {
            commit();
        }
    }
    if (lastTurnFinished)
        commit();
    return finals;
}

const TimelineMessage* ResultOnlyText::lastFinalReply(const std::vector<TimelineMessage>& messages,
                                                      bool lastTurnFinished) {
    // Every turn closed by an end marker or a user's text has its final reply, the last agent text
    // before that close; the turn still open at the end has one only when it finished. So from the
    // end, the first agent text behind a close (or any, when the last turn finished) is the newest.
    bool closed = lastTurnFinished;
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (message->isEncryptedPlaceholder || message->role == TimelineRole::session ||
            message->role == TimelineRole::undecryptable)
            continue;
        if (message->role == TimelineRole::agent) {
            if (message->isTurnEnd)
                closed = true;
            else if (closed && !message->text.empty())
                return &*message;
        } else if (message->role == TimelineRole::user && !message->text.empty()) {
            closed = true;
        }
    }
    return nullptr;
}

std::vector<TimelineMessage> ResultOnlyText::indexable(const std::vector<TimelineMessage>& messages,
                                                       bool lastTurnFinished) {
    const auto finals = finalReplyIDs(messages, lastTurnFinished);
    std::vector<TimelineMessage> kept;
    for (const auto& message : messages) {
        const bool userText = message.role == TimelineRole::user && !message.text.empty();
        const bool finalReply = message.role == TimelineRole::agent && finals.contains(message.id);
        if (userText || finalReply)
            kept.push_back(message);
    }
    return kept;
}

} // namespace zentrova::kit
