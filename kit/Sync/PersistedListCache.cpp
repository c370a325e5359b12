/*
 * Stores the session and machine lists as one JSON object with two arrays, leaving each element to
 * its own codec. The order of both lists is kept in either direction.
 */
#include "kit/Sync/PersistedListCache.hpp"

#include "kit/Sync/SessionSummaryCodec.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

namespace {

// Returns a reference into `object`, so the loops below read the array in place and need that
// object to stay alive.
const Json& listCacheArray(const Json& object, const char* key) {
    const Json& value = json::requiredMember(object, key);
    if (!value.is_array())
        throw JsonError(JsonError::Code::wrongType, key, "expected an array");
    return value;
}

} // namespace

PersistedListCache PersistedListCache::decode(const Json& object) {
    json::requireObject(object, "list cache");
    PersistedListCache cache;
    for (const auto& session : listCacheArray(object, "sessions"))
        cache.sessions.push_back(SessionSummaryCodec::decode(session));
    for (const auto& machine : listCacheArray(object, "machines"))
        cache.machines.push_back(MachineSummary::decode(machine));
    return cache;
}

Json PersistedListCache::encode() const {
    // Started as an array so that an empty list is written as [], which decoding requires, and not
    // as null.
    Json sessionList = Json::array();
    for (const auto& session : sessions)
        sessionList.push_back(SessionSummaryCodec::encode(session));
    Json machineList = Json::array();
    for (const auto& machine : machines)
        machineList.push_back(machine.encode());
    return Json{{"sessions", std::move(sessionList)}, {"machines", std::move(machineList)}};
}

} // namespace zentrova::kit
