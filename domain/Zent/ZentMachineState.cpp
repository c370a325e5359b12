/*
 * Converts a computer's published assistant state between JSON and the struct. Decoding fills a
 * local value field by field and returns it only at the end, so an exception on the way leaves no
 * partial state. Nested parts go through their own types' decode and encode, and enums are written
 * with the same name tables they are read with. A new field has to be added to decode, encode and
 * hash together.
 */
#include "domain/Zent/ZentMachineState.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::domain {

using platform::Json;
using platform::JsonError;
namespace w = zentwire;

namespace {

// An exception from one entry's decode leaves this function, so one unreadable assistant fails the
// whole map instead of being dropped.
std::map<std::string, ZentAssistantLiveState> liveStates(const Json& value) {
    if (!value.is_object())
        throw JsonError(JsonError::Code::wrongType, "assistants", "expected an object");
    std::map<std::string, ZentAssistantLiveState> out;
    for (const auto& [key, member] : value.items())
        out.emplace(key, ZentAssistantLiveState::decode(member));
    return out;
}

} // namespace

ZentMachineState ZentMachineState::decode(const Json& j) {
    w::requireObject(j, "machine state");
    ZentMachineState m;
    m.v = w::requiredInteger(j, "v");
    m.capable = w::requiredBool(j, "capable");
    m.enabled = w::requiredBool(j, "enabled");
    m.state = w::requiredEnum(j, "state", zentStateNames);
    m.hermesVersion = w::optionalString(j, "hermesVersion");
    m.avatar = w::requiredEnum(j, "avatar", zentAvatarWireStateNames);
    m.autonomy = w::required(j, "autonomy", &ZentAutonomySummary::decode);
    m.displaySupported = w::requiredBool(j, "displaySupported");
    // An absent key leaves the optional without a value, while an empty object gives a map with no
    // entries.
    if (const Json* value = w::optionalValue(j, "assistants"))
        m.assistants = liveStates(*value);
    m.liveSupported = w::optionalBool(j, "liveSupported");
    m.desks = w::optionalList(j, "desks", &ZentDeskState::decode);
    m.updatedAt = w::requiredInteger(j, "updatedAt");
    return m;
}

Json ZentMachineState::encode() const {
    Json j{{"v", v},
           {"capable", capable},
           {"enabled", enabled},
           {"state", zentStateNames.name(state)},
           {"avatar", zentAvatarWireStateNames.name(avatar)},
           {"autonomy", autonomy.encode()},
           {"displaySupported", displaySupported},
           {"updatedAt", updatedAt}};
    w::putOptional(j, "hermesVersion", hermesVersion);
    if (assistants) {
        // Starts as an explicit object because a default Json is null: an assistants map with no
        // entries must be written as {} to be read back as an empty map.
        Json map = Json::object();
        for (const auto& [key, live] : *assistants)
            map[key] = live.encode();
        j["assistants"] = std::move(map);
    }
    w::putOptional(j, "liveSupported", liveSupported);
    if (desks) {
        // An explicit array for the same reason, so an empty desk list is written as [].
        Json list = Json::array();
        for (const auto& desk : *desks)
            list.push_back(desk.encode());
        j["desks"] = std::move(list);
    }
    return j;
}

// Two states that differ only in their time are unequal and normally hash differently, so a
// republished state counts as a new value.
std::size_t ZentMachineState::hash() const {
    std::size_t h = 0;
    w::hashMixValue(h, v);
    w::hashMixValue(h, capable);
    w::hashMixValue(h, enabled);
    w::hashMixValue(h, state);
    w::hashMixValue(h, hermesVersion);
    w::hashMixValue(h, avatar);
    w::hashMixValue(h, autonomy);
    w::hashMixValue(h, displaySupported);
    w::hashMixValue(h, assistants);
    w::hashMixValue(h, liveSupported);
    w::hashMixValue(h, desks);
    w::hashMixValue(h, updatedAt);
    return h;
}

} // namespace zentrova::domain
