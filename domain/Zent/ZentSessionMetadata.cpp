#include "domain/Zent/ZentSessionMetadata.hpp"

#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;

void to_json(platform::Json& j, const ZentSessionMetadata& v) {
    j = platform::Json::object();
    if (v.v)
        j["v"] = *v.v;
    if (v.kind)
        j["kind"] = *v.kind;
    if (v.profile)
        j["profile"] = *v.profile;
    if (v.hermesStoredSessionId)
        j["hermesStoredSessionId"] = *v.hermesStoredSessionId;
    if (v.autonomy)
        j["autonomy"] = *v.autonomy;
}

void from_json(const platform::Json& j, ZentSessionMetadata& v) {
    json::requireObject(j, "zent");
    ZentSessionMetadata out;
    out.v = json::optionalInt(j, "v");
    out.kind = json::optionalString(j, "kind");
    out.profile = json::optionalString(j, "profile");
    out.hermesStoredSessionId = json::optionalString(j, "hermesStoredSessionId");
    if (auto it = j.find("autonomy"); it != j.end() && !it->is_null())
        out.autonomy = it->get<ZentSessionAutonomyMetadata>();
    v = std::move(out);
}

} // namespace zentrova::domain
