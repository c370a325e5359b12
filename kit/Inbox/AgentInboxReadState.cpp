#include "kit/Inbox/AgentInboxReadState.hpp"

#include "platform/Json.hpp"

#include <algorithm>
#include <vector>

namespace zentrova::kit {

namespace json = platform::json;

void capInboxIds(std::map<std::string, std::int64_t, std::less<>>& ids, std::size_t limit) {
    if (ids.size() <= limit)
        return;
    std::vector<std::pair<std::string, std::int64_t>> entries(ids.begin(), ids.end());
    // Map order is ascending by id, so a stable sort by value keeps the id tie-break.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    entries.resize(limit);
    ids = std::map<std::string, std::int64_t, std::less<>>(entries.begin(), entries.end());
}

std::map<std::string, std::int64_t, std::less<>> decodeInboxIds(const platform::Json& value) {
    json::requireObject(value, "ids");
    std::map<std::string, std::int64_t, std::less<>> ids;
    for (const auto& [id, mark] : value.items())
        ids.emplace(id, json::requiredInt(value, id));
    return ids;
}

AgentInboxReadState AgentInboxReadState::merged(const AgentInboxReadState& other) const {
    AgentInboxReadState out = *this;
    out.upTo = std::max(upTo, other.upTo);
    for (const auto& [id, value] : other.ids) {
        auto [slot, inserted] = out.ids.emplace(id, value);
        if (!inserted)
            slot->second = std::max(slot->second, value);
    }
    out.prune();
    return out;
}

void AgentInboxReadState::prune() {
    std::erase_if(ids, [this](const auto& entry) { return entry.second <= upTo; });
    capInboxIds(ids, maxIds);
}

AgentInboxReadState AgentInboxReadState::decode(const platform::Json& value) {
    json::requireObject(value, "read state");
    AgentInboxReadState out;
    if (value.contains("upTo"))
        out.upTo = json::requiredInt(value, "upTo");
    if (value.contains("ids"))
        out.ids = decodeInboxIds(value["ids"]);
    return out;
}

platform::Json AgentInboxReadState::encode() const {
    platform::Json idsJson = platform::Json::object();
    for (const auto& [id, value] : ids)
        idsJson[id] = value;
    return platform::Json{{"schemaVersion", schemaVersion}, {"upTo", upTo}, {"ids", std::move(idsJson)}};
}

} // namespace zentrova::kit
