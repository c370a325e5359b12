#pragma once
// Which inbox messages the user has deleted, on every device of the account; each id keeps its
// message's own `createdAt`.

#include "kit/Inbox/AgentInboxMessage.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct AgentInboxDeletedState {
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::string_view key = "inbox.deleted.v1";
    static constexpr std::size_t maxIds = 2000;

    std::map<std::string, std::int64_t, std::less<>> ids{};

    bool isDeleted(const AgentInboxMessage& message) const { return ids.contains(message.id); }
    /// Union of both with the larger value per id, then capped.
    AgentInboxDeletedState merged(const AgentInboxDeletedState& other) const;
    /// With a set, drops every id not in it; then keeps the 2000 largest values (ties: smaller id).
    void prune(const std::optional<std::set<std::string, std::less<>>>& existing = std::nullopt);

    /// Throws JsonError when "ids" has the wrong kind; "schemaVersion" is not examined.
    static AgentInboxDeletedState decode(const platform::Json& json);
    platform::Json encode() const;

    friend bool operator==(const AgentInboxDeletedState&, const AgentInboxDeletedState&) = default;
};

} // namespace zentrova::kit
