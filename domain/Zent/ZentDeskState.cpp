/*
 * Converts desk states between JSON and the struct, finds one by host and assistant, and splits a
 * number of paused agents into named and unnamed ones. The desk's decode and encode hand the pause
 * counts to the nested type's own pair. The lookup builds its id with the same function that
 * defines the id's form. Nothing here keeps state between calls.
 */
#include "domain/Zent/ZentDeskState.hpp"

#include "domain/Zent/ZentWire.hpp"

#include <algorithm>

namespace zentrova::domain {

using platform::Json;
namespace json = platform::json;
namespace w = zentwire;

namespace {

std::int64_t count(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end())
        return 0;
    return json::wholeNumber(*it).value_or(0);
}

} // namespace

ZentDeskState::Paused ZentDeskState::Paused::decode(const Json& j) {
    if (!j.is_object())
        return {};
    return {count(j, "agents"), count(j, "turns"), count(j, "jobs"), count(j, "queued")};
}

Json ZentDeskState::Paused::encode() const {
    return Json{{"agents", agents}, {"turns", turns}, {"jobs", jobs}, {"queued", queued}};
}

std::size_t ZentDeskState::Paused::hash() const {
    std::size_t h = 0;
    for (auto value : {agents, turns, jobs, queued})
        w::hashMixValue(h, value);
    return h;
}

ZentDeskState ZentDeskState::decode(const Json& j) {
    w::requireObject(j, "desk state");
    ZentDeskState v;
    v.deskId = w::requiredString(j, "deskId");
    v.assistant = w::requiredString(j, "assistant");
    // The fallback is the member's own initial value, so the default texts are set in the struct
    // alone.
    v.display = json::tolerantString(j, "display").value_or(v.display);
    v.holder = json::tolerantString(j, "holder").value_or(v.holder);
    v.phase = json::tolerantString(j, "phase").value_or(v.phase);
    v.stream = json::tolerantBool(j, "stream").value_or(false);
    // A missing "paused" keeps the zero counts of a fresh struct, and one that is not an object
    // gives the same zeros through Paused::decode.
    if (auto it = j.find("paused"); it != j.end())
        v.paused = Paused::decode(*it);
    if (auto it = j.find("updatedAt"); it != j.end())
        v.updatedAt = json::wholeNumber(*it).value_or(0);
    // A list with one element that is not a text is unreadable as a whole and falls back to empty.
    v.sharedWith = json::tolerantStringsOrEmpty(j, "sharedWith");
    return v;
}

Json ZentDeskState::encode() const {
    return Json{{"deskId", deskId},          {"assistant", assistant}, {"display", display},
                {"holder", holder},          {"phase", phase},         {"stream", stream},
                {"paused", paused.encode()}, {"updatedAt", updatedAt}, {"sharedWith", sharedWith}};
}

// Mixes the same nine fields that the defaulted comparison looks at, so equal states hash alike.
std::size_t ZentDeskState::hash() const {
    std::size_t h = 0;
    w::hashMixValue(h, deskId);
    w::hashMixValue(h, assistant);
    w::hashMixValue(h, display);
    w::hashMixValue(h, holder);
    w::hashMixValue(h, phase);
    w::hashMixValue(h, stream);
    w::hashMixValue(h, paused);
    w::hashMixValue(h, updatedAt);
    w::hashMixValue(h, sharedWith);
    return h;
}

std::string LiveDeskKey::make(const std::string& host, const std::string& assistant) {
    return host + ":" + assistant;
}

std::optional<ZentDeskState> LiveDeskKey::desk(const std::vector<ZentDeskState>& states,
                                               const std::string& host, const std::string& assistant) {
    const std::string id = make(host, assistant);
    // The id alone can be ambiguous because its parts are not escaped: host "a:b" with assistant
    // "c" and host "a" with assistant "b:c" both make "a:b:c". Comparing the assistant as well
    // tells them apart.
    for (const auto& state : states)
        if (state.deskId == id && state.assistant == assistant)
            return state;
    return std::nullopt;
}

std::optional<LivePausedAgents> LivePausedAgents::during(const std::string& assistant,
                                                         const std::vector<std::string>& sharedWith,
                                                         std::int64_t pausedAgents) {
    if (pausedAgents <= 0)
        return std::nullopt;
    std::vector<std::string> candidates{assistant};
    // The assistant already stands first, so its own entry among the sharers is skipped and does
    // not use up a second name.
    for (const auto& other : sharedWith)
        if (other != assistant)
            candidates.push_back(other);
    // With sharers x and y, 2 paused agents give the assistant and x with 0 unnamed, while 5 give
    // all three names and 2 unnamed. The count is at least 1 here and never above the list's size,
    // so the resize only shortens the list, and count() of the result equals pausedAgents.
    const auto named = std::min<std::int64_t>(pausedAgents, static_cast<std::int64_t>(candidates.size()));
    candidates.resize(static_cast<std::size_t>(named));
    return LivePausedAgents{Stage::during, std::move(candidates), pausedAgents - named};
}

} // namespace zentrova::domain
