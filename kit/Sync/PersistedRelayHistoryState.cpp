#include "kit/Sync/PersistedRelayHistoryState.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

PersistedRelayHistoryState PersistedRelayHistoryState::decode(const Json& object) {
    json::requireObject(object, "relay history state");
    const Json& sessions = json::requiredMember(object, "sessions");
    json::requireObject(sessions, "sessions");
    PersistedRelayHistoryState state;
    for (const auto& [id, entry] : sessions.items()) {
        json::requireObject(entry, id);
        Session session;
        session.beforeCursor = json::optionalString(entry, "beforeCursor");
        session.hasMore = json::requiredBool(entry, "hasMore");
        session.exhausted = json::requiredBool(entry, "exhausted");
        session.seqFloor = json::requiredInt(entry, "seqFloor");
        session.recordIds = json::requiredStrings(entry, "recordIds");
        if (auto consumed = entry.find("contentConsumed"); consumed != entry.end() && !consumed->is_null()) {
            json::requireObject(*consumed, "contentConsumed");
            std::map<std::string, std::int64_t> counts;
            for (const auto& [key, count] : consumed->items()) {
                auto whole = count.is_number_integer() ? json::wholeNumber(count) : std::nullopt;
                if (!whole)
                    throw JsonError(JsonError::Code::wrongType, "contentConsumed", "expected integers");
                counts.emplace(key, *whole);
            }
            session.contentConsumed = std::move(counts);
        }
        state.sessions.emplace(id, std::move(session));
    }
    return state;
}

Json PersistedRelayHistoryState::encode() const {
    Json out = Json::object();
    Json all = Json::object();
    for (const auto& [id, session] : sessions) {
        Json entry = Json::object();
        if (session.beforeCursor)
            entry["beforeCursor"] = *session.beforeCursor;
        entry["hasMore"] = session.hasMore;
        entry["exhausted"] = session.exhausted;
        entry["seqFloor"] = session.seqFloor;
        entry["recordIds"] = session.recordIds;
        if (session.contentConsumed)
            entry["contentConsumed"] = *session.contentConsumed;
        all[id] = std::move(entry);
    }
    out["sessions"] = std::move(all);
    return out;
}

} // namespace zentrova::kit
