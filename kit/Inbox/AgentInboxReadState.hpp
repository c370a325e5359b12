#pragma once
// Which inbox messages the user has read, on every device of the account: a watermark under which
// everything is read, and single ids above it. Each id keeps its message's own `createdAt` (never the
// time of reading), which is what the merge and the pruning compare.

#include "kit/Inbox/AgentInboxMessage.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AgentInboxReadState {
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::string_view key = "inbox.read.v1";
    static constexpr std::size_t maxIds = 2000;

    std::int64_t upTo = 0;
    std::map<std::string, std::int64_t, std::less<>> ids{};

    bool isRead(const AgentInboxMessage& message) const {
        return message.createdAt <= upTo || ids.contains(message.id);
    }
    /// Union of both, the larger value per id and the larger watermark, then pruned. Commutative.
    AgentInboxReadState merged(const AgentInboxReadState& other) const;
    /// Drops ids the watermark covers, then keeps the 2000 largest values (ties: smaller id first).
    void prune();

    /// Throws JsonError when "upTo" or "ids" has the wrong kind; "schemaVersion" is not examined.
    static AgentInboxReadState decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const AgentInboxReadState&, const AgentInboxReadState&) = default;
};

/// Keeps the `limit` entries with the largest values, equal values by ascending id.
void capInboxIds(std::map<std::string, std::int64_t, std::less<>>& ids, std::size_t limit);
/// An object of id to integer; throws JsonError for any other shape.
std::map<std::string, std::int64_t, std::less<>> decodeInboxIds(const platform::Json& json);

} // namespace zentrova::kit
