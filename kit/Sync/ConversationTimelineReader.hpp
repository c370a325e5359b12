#pragma once
// Interleaves the transcripts of a conversation's member sessions into one timeline. For now only
// the merge of rows read from local transcript files, which the sessions window's folding uses.

#include "domain/ConversationChain.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::kit {

struct ConversationTimelineReader {
    struct LocalRow {
        enum class Role { user, agent, other };
        Role role = Role::other;
        std::string text;
        std::int64_t createdMs = 0;
        bool isRelay = false;

        friend bool operator==(const LocalRow&, const LocalRow&) = default;
    };

    struct Placed {
        std::string memberID;
        /// The row's position in that member's input list.
        std::size_t index = 0;

        friend bool operator==(const Placed&, const Placed&) = default;
    };

    /// Every row of the chain's members in timeline order: each member's rows keep their order,
    /// members interleave by `createdMs`, equal times go to the member earlier in the chain, and rows
    /// of members outside the chain do not appear. Role, text and relay flag do not affect the order.
    static std::vector<Placed> mergeLocal(const domain::ConversationChain& chain,
                                          const std::map<std::string, std::vector<LocalRow>>& members);
};

} // namespace zentrova::kit
