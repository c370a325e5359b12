#include "app/Sessions/DisplayedAccountReply.hpp"

#include "app/Sessions/AccountTranscriptWindowValues.hpp"

namespace zentrova::app {

std::optional<DisplayedAccountReply>
DisplayedAccountReply::replyToMark(const SessionWindowTranscript& transcript, bool working) {
    if (!transcript.accountVersion)
        return std::nullopt;
    const auto& version = *transcript.accountVersion;
    if (transcript.accountPages) {
        const auto& records = transcript.accountPages->records;
        if (records.empty() ? version.sequence != 0 : records.back().seq != version.sequence)
            return std::nullopt;
    }
    const auto& target = transcript.accountReadTarget;
    if (!target || target->through != version.sequence || !target->isLatestInConversation)
        return std::nullopt;
    auto visible = transcript.visibleMessages(working);
    if (visible.empty() || visible.back().kind != SessionWindowMessage::Kind::agent ||
        visible.back().sourceID != target->rowID)
        return std::nullopt;
    return DisplayedAccountReply{version, target->rowID};
}

} // namespace zentrova::app
