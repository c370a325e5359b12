/*
 * Finds the latest readable reply of each session by joining chat items to the raw messages they
 * came from. It first maps message ids to item ids, then scans the messages once, keeping a
 * SessionScan for each session, and last turns the scans that still hold a row into targets. The
 * scan compares sequence numbers within a session, while the latest row of the whole conversation
 * follows input order.
 */
#include "kit/ReadMarks/ReplyReadTarget.hpp"

#include <limits>
#include <optional>

namespace zentrova::kit {

namespace {

/// The id of the message a readable reply item came from, or nothing for any other item.
const std::string* readableItemID(const ChatItem& item) {
    return std::visit(
        [](const auto& payload) -> const std::string* {
            using T = std::decay_t<decltype(payload)>;
            // Thinking and empty texts give no id, so they can never become the row to mark.
            if constexpr (std::is_same_v<T, ChatItem::AgentText>)
                return !payload.isThinking && !payload.text.empty() ? &payload.id : nullptr;
            else if constexpr (std::is_same_v<T, ChatItem::IncomingFileItem> ||
                               std::is_same_v<T, ChatItem::PreviewProposalItem>)
                return &payload.id;
            else
                return nullptr;
        },
        item.payload());
}

// `top` rises with every message that counts, while bestSeq is the newest message that decided the
// outcome. A bestSeq without a bestRow means that message could not be shown.
struct SessionScan {
    std::int64_t top = 0;
    std::optional<std::int64_t> bestSeq;
    std::optional<std::string> bestRow;
};

} // namespace

std::unordered_map<std::string, ReplyReadTarget>
ReplyReadTarget::latest(std::string_view sessionID, const std::vector<RawChatMessage>& raw,
                        const std::vector<ConversationRow>* members, const std::vector<ChatItem>& items,
                        const std::unordered_map<std::string, std::string>& sources) {
    std::unordered_map<std::string, std::string> replyRowByMessage;
    for (const auto& item : items) {
        const std::string* itemID = readableItemID(item);
        if (itemID == nullptr)
            continue;
        const auto source = sources.find(*itemID);
        // When several items come from one message, the last one in `items` becomes its row.
        replyRowByMessage.insert_or_assign(source == sources.end() ? *itemID : source->second, *itemID);
    }
    std::unordered_map<std::string, ReplyReadTarget> targets;
    if (replyRowByMessage.empty())
        return targets;

    constexpr std::int64_t highestSeq = std::numeric_limits<std::int64_t>::max() - 2;
    std::unordered_map<std::string, SessionScan> scans;
    std::optional<std::string> latestRow;
    const auto scan = [&](const std::string& key, const RawChatMessage& message) {
        if (message.seq < 1 || message.seq > highestSeq || message.role == RawChatMessage::historyGapRole)
            return;
        SessionScan& session = scans[key];
        session.top = std::max(session.top, message.seq);
        // Messages may come in any order: one that is not newer than the deciding message can
        // still raise `top` but changes no row.
        if (session.bestSeq && *session.bestSeq >= message.seq)
            return;
        if (message.role == RawChatMessage::undecryptableRole ||
            message.role == RawChatMessage::unsupportedFormatRole) {
            // With a reply at 3 and an undecryptable message at 5 the session has no target; a
            // further reply at 7 restores it.
            session.bestSeq = message.seq;
            session.bestRow.reset();
            latestRow.reset();
        } else if (const auto reply = replyRowByMessage.find(message.id); reply != replyRowByMessage.end()) {
            session.bestSeq = message.seq;
            session.bestRow = reply->second;
            latestRow = reply->second;
        }
    };
    if (members != nullptr) {
        for (const auto& row : *members)
            scan(row.memberID, row.message);
    } else {
        const std::string key(sessionID);
        for (const auto& message : raw)
            scan(key, message);
    }

    // With a reply at 4 and the user's own message at 6, the target names the reply's row but has
    // `through` 6.
    for (const auto& [key, session] : scans)
        if (session.bestRow)
            targets.emplace(key, ReplyReadTarget{.rowID = *session.bestRow,
                                                 .through = session.top,
                                                 .isLatestInConversation = latestRow == session.bestRow});
    return targets;
}

} // namespace zentrova::kit
