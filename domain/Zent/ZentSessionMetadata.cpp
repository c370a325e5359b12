/*
 * Converts the assistant block of a session's metadata and answers questions about it. Decoding
 * keeps kind and profile as raw text, and chatKind and assistantID interpret them only when asked,
 * so unknown words survive a round trip.
 */
#include "domain/Zent/ZentSessionMetadata.hpp"

#include "domain/Zent/ZentAssistantRules.hpp"
#include "domain/Zent/ZentRPC.hpp"
#include "platform/HashMix.hpp"
#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;
using platform::Json;

ZentSessionMetadata ZentSessionMetadata::decode(const Json& j) {
    json::requireObject(j, "zent");
    ZentSessionMetadata out;
    out.v = json::optionalInt(j, "v");
    out.kind = json::optionalString(j, "kind");
    out.profile = json::optionalString(j, "profile");
    out.hermesStoredSessionId = json::optionalString(j, "hermesStoredSessionId");
    // Null counts as absent, but {} gives a present block with no entries.
    if (auto it = j.find("autonomy"); it != j.end() && !it->is_null())
        out.autonomy = ZentSessionAutonomyMetadata::decode(*it);
    return out;
}

Json ZentSessionMetadata::encode() const {
    Json j = Json::object();
    if (v)
        j["v"] = *v;
    if (kind)
        j["kind"] = *kind;
    if (profile)
        j["profile"] = *profile;
    if (hermesStoredSessionId)
        j["hermesStoredSessionId"] = *hermesStoredSessionId;
    if (autonomy)
        j["autonomy"] = autonomy->encode();
    return j;
}

std::optional<ZentSessionKind> ZentSessionMetadata::chatKind() const {
    if (!kind)
        return std::nullopt;
    // A kind such as "group" gives nothing here, yet encode still writes it.
    return zentSessionKindNames.parse(*kind);
}

std::string ZentSessionMetadata::assistantID() const {
    // The check guards only the returned id; an invalid profile stays in the field and in
    // equality, hash and encode.
    if (profile && ZentAssistantRules::isValidID(*profile))
        return *profile;
    return std::string(ZentRPC::defaultAssistant);
}

std::size_t ZentSessionMetadata::hash() const {
    return platform::hashFields(v, kind, profile, hermesStoredSessionId, autonomy);
}

void to_json(Json& j, const ZentSessionMetadata& v) {
    j = v.encode();
}

void from_json(const Json& j, ZentSessionMetadata& v) {
    v = ZentSessionMetadata::decode(j);
}

} // namespace zentrova::domain
