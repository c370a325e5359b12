#pragma once
// Interleaves the rows of a conversation chain's members into one timeline: each member's rows keep
// their order, members interleave by time, and equal times go to the member earlier in the chain.

#include "domain/ConversationChain.hpp"

#include <cstdint>
#include <map>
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

    /// Every row of the chain's members (ids outside the chain are ignored) as (member, index into
    /// that member's rows), in timeline order.
    static std::vector<Position> mergeLocal(const domain::ConversationChain& chain,
                                            const std::map<std::string, std::vector<LocalRow>>& members);
};

} // namespace zentrova::kit
