#include "domain/Zent/ZentSessionAutonomyMetadata.hpp"

#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;

namespace {

std::optional<ZentSessionAutonomyMetadata::Entry> optionalEntry(const platform::Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<ZentSessionAutonomyMetadata::Entry>();
}

} // namespace

void to_json(platform::Json& j, const ZentSessionAutonomyMetadata::Entry& v) {
    j = platform::Json{{"status", v.status}};
    if (v.title)
        j["title"] = *v.title;
    if (v.prompt)
        j["prompt"] = *v.prompt;
}

void from_json(const platform::Json& j, ZentSessionAutonomyMetadata::Entry& v) {
    json::requireObject(j, "autonomy entry");
    v.title = json::optionalString(j, "title");
    v.prompt = json::optionalString(j, "prompt");
    v.status = json::requiredString(j, "status");
}

void to_json(platform::Json& j, const ZentSessionAutonomyMetadata& v) {
    j = platform::Json::object();
    if (v.goal)
        j["goal"] = *v.goal;
    if (v.loop)
        j["loop"] = *v.loop;
    if (v.heartbeat)
        j["heartbeat"] = *v.heartbeat;
}

void from_json(const platform::Json& j, ZentSessionAutonomyMetadata& v) {
    json::requireObject(j, "autonomy");
    v.goal = optionalEntry(j, "goal");
    v.loop = optionalEntry(j, "loop");
    v.heartbeat = optionalEntry(j, "heartbeat");
}

} // namespace zentrova::domain
