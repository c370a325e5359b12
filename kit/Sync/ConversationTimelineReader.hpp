#pragma once
// Turns the messages of a conversation chain's members into one timeline: each member's rows keep
// their (seq, createdAt) order, members interleave by event time, and equal times go to the member
// earlier in the chain. Relay messages also pass through the duplicate hider. Pure and stateless.

#include "domain/ConversationChain.hpp"
#include "domain/TimelineRowRef.hpp"
#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Sync/ConversationRow.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct ConversationTimelineReader {
    /// One row of a member's local transcript.
    struct LocalRow {
        enum class Role { user, agent, other };
        Role role = Role::other;
        std::string text;
        std::int64_t createdMs = 0;
        bool isRelay = false;
        friend bool operator==(const LocalRow&, const LocalRow&) = default;
    };
    struct Position {
        std::string memberID;
        std::size_t index = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    using Members = std::map<std::string, std::vector<RawChatMessage>>;

    /// The merged timeline of the chain's members without relay duplicates.
    static std::vector<ConversationRow> merge(const domain::ConversationChain& chain, const Members& members);
    /// The ids `merge` leaves out (in whichever member they stand).
    static std::set<std::string> hiddenIDs(const domain::ConversationChain& chain, const Members& members);
    /// Every row of the chain's members (ids outside the chain are ignored) as (member, index into
    /// that member's rows), in timeline order; no duplicate hiding.
    static std::vector<Position> mergeLocal(const domain::ConversationChain& chain,
                                            const std::map<std::string, std::vector<LocalRow>>& members);
    /// The rows' messages in order, each `seq` renumbered to its 1-based position.
    static std::vector<RawChatMessage> displayMessages(const std::vector<ConversationRow>& rows);
    /// The time by which rows of different members interleave: a session event's positive "time",
    /// else the message's `createdAt`.
    static std::int64_t eventTime(const RawChatMessage& message);
    /// The reference the duplicate hider compares.
    static domain::TimelineRowRef ref(const RawChatMessage& message, const std::string& memberID,
                                      std::int64_t memberIndex);
};

} // namespace zentrova::kit
