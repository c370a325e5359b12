/*
 * Merges, trims and converts the map of deleted ids. Merging ends in a prune without a set, so ids
 * whose messages are not known here survive and only the cap can remove them.
 */
#include "kit/Inbox/AgentInboxDeletedState.hpp"

#include "kit/Inbox/AgentInboxReadState.hpp"
#include "platform/Json.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace json = platform::json;

AgentInboxDeletedState AgentInboxDeletedState::merged(const AgentInboxDeletedState& other) const {
    AgentInboxDeletedState out = *this;
    for (const auto& [id, value] : other.ids) {
        // emplace leaves an existing entry alone, so the larger value is set by hand: 5 here and 9
        // there gives 9.
        auto [slot, inserted] = out.ids.emplace(id, value);
        if (!inserted)
            slot->second = std::max(slot->second, value);
    }
    out.prune();
    return out;
}

void AgentInboxDeletedState::prune(const std::optional<std::set<std::string, std::less<>>>& existing) {
    // This runs before the cap so that vanished ids take no places. An empty set clears
    // everything; no set drops nothing.
    if (existing)
        std::erase_if(ids, [&](const auto& entry) { return !existing->contains(entry.first); });
    capInboxIds(ids, maxIds);
}

AgentInboxDeletedState AgentInboxDeletedState::decode(const platform::Json& value) {
    json::requireObject(value, "deleted state");
    AgentInboxDeletedState out;
    // Without "ids" the state is empty, not an error.
    if (value.contains("ids"))
        out.ids = decodeInboxIds(value["ids"]);
    return out;
}

platform::Json AgentInboxDeletedState::encode() const {
    platform::Json idsJson = platform::Json::object();
    for (const auto& [id, value] : ids)
        idsJson[id] = value;
    return platform::Json{{"schemaVersion", schemaVersion}, {"ids", std::move(idsJson)}};
}

} // namespace zentrova::kit
