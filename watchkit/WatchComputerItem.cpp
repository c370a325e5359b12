/*
 * Turns a computer and its per-agent counts into JSON and back. Both directions use the same keys,
 * so a key changed in one must change in the other; `decode` treats each of them as required.
 */
#include "watchkit/WatchComputerItem.hpp"

#include "platform/Json.hpp"

namespace zentrova::watch {

namespace json = platform::json;
using platform::Json;

Json WatchComputerItem::encode() const {
    Json list = Json::array();
    for (const auto& a : agents)
        list.push_back({{"agentId", a.agentId},
                        {"agentName", a.agentName},
                        {"waiting", a.waiting},
                        {"running", a.running}});
    return Json{{"id", id},
                {"name", name},
                {"form", std::string(watchComputerFormWire.name(form))},
                {"isOnline", isOnline},
                {"waiting", waiting},
                {"running", running},
                {"agents", std::move(list)}};
}

WatchComputerItem WatchComputerItem::decode(const Json& object) {
    json::requireObject(object, "watch computer");
    WatchComputerItem item;
    item.id = json::requiredString(object, "id");
    item.name = json::requiredString(object, "name");
    item.form = decodeComputerForm(json::requiredMember(object, "form"));
    item.isOnline = json::requiredBool(object, "isOnline");
    item.waiting = json::requiredInt(object, "waiting");
    item.running = json::requiredInt(object, "running");
    const Json& agents = json::requiredMember(object, "agents");
    // Tested before the loop so that another type is reported under the key "agents". An empty
    // array is valid and gives no agents.
    if (!agents.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "agents", "expected an array");
    for (const auto& a : agents) {
        json::requireObject(a, "agent count");
        // Filled by position, in the order `WatchAgentCount` declares its fields. Swapping the two
        // strings or the two counts would still compile.
        item.agents.push_back({json::requiredString(a, "agentId"), json::requiredString(a, "agentName"),
                               json::requiredInt(a, "waiting"), json::requiredInt(a, "running")});
    }
    return item;
}

} // namespace zentrova::watch
