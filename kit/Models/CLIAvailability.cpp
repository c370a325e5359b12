/*
 * Maps the record of found agent tools to and from JSON, using the same keys in both directions.
 * Reading fills a fresh record field by field; the two maps keyed by agent id share one helper,
 * which takes a reader for the element type.
 */
#include "kit/Models/CLIAvailability.hpp"

#include "kit/Models/RecordFields.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using namespace records;

namespace {

// A missing member gives an empty optional, while `{}` gives a present, empty map. The reader also
// receives the entry's key so that its error can name the place: a number under "foo" in agents is
// reported at "agents.foo".
template <typename T, typename Read>
std::optional<std::map<std::string, T>> optionalMap(const Json& object, std::string_view key, Read read) {
    const Json* value = presentMember(object, key);
    if (value == nullptr)
        return std::nullopt;
    json::requireObject(*value, key);
    std::map<std::string, T> out;
    for (auto it = value->begin(); it != value->end(); ++it)
        out.emplace(it.key(), read(*it, it.key()));
    return out;
}

} // namespace

void to_json(Json& j, const CLIAvailability& v) {
    // A default Json is null; starting from an object keeps the output an object even when no
    // field is set.
    j = Json::object();
    putOptional(j, "claude", v.claude);
    putOptional(j, "codex", v.codex);
    putOptional(j, "openclaw", v.openclaw);
    putOptional(j, "opencode", v.opencode);
    putOptional(j, "hermes", v.hermes);
    putOptional(j, "dsh", v.dsh);
    putOptional(j, "agents", v.agents);
    putOptional(j, "versions", v.versions);
    putOptional(j, "detectedAt", v.detectedAt);
}

void from_json(const Json& j, CLIAvailability& v) {
    json::requireObject(j, "cliAvailability");
    CLIAvailability out;
    out.claude = json::optionalBool(j, "claude");
    out.codex = json::optionalBool(j, "codex");
    out.openclaw = json::optionalBool(j, "openclaw");
    out.opencode = json::optionalBool(j, "opencode");
    out.hermes = json::optionalBool(j, "hermes");
    out.dsh = json::optionalBool(j, "dsh");
    out.agents = optionalMap<bool>(j, "agents", [](const Json& e, const std::string& id) {
        if (!e.is_boolean())
            throw JsonError(JsonError::Code::wrongType, "agents." + id, "expected boolean");
        return e.get<bool>();
    });
    out.versions = optionalMap<std::string>(j, "versions", [](const Json& e, const std::string& id) {
        if (!e.is_string())
            throw JsonError(JsonError::Code::wrongType, "versions." + id, "expected string");
        return e.get<std::string>();
    });
    out.detectedAt = records::optionalInt(j, "detectedAt");
    // Reached only after every field has been read, so a throw above leaves `v` as it was.
    v = std::move(out);
}

} // namespace zentrova::kit
