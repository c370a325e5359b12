/*
 * Converts a host update to and from a JSON object whose single case key, "initial" or
 * "selection", wraps the payload. Writing and reading must agree on these keys and on "_0".
 */
#include "kit/Prefs/ZentHostUpdate.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::string ZentHostUpdate::json() const {
    platform::OrderedJson payload = platform::OrderedJson::object();
    // A missing machine leaves "_0" out instead of writing null.
    if (machineID)
        payload["_0"] = *machineID;
    return json::writeCompact(
        platform::OrderedJson{{kind == Kind::initial ? "initial" : "selection", std::move(payload)}});
}

ZentHostUpdate ZentHostUpdate::fromJSON(std::string_view text) {
    const platform::Json document = json::parse(text);
    json::requireObject(document, "assistant host update");
    const bool isInitial = document.contains("initial");
    // The two flags are equal exactly when both keys are present or both are missing; past this
    // check the chosen key exists.
    if (isInitial == document.contains("selection"))
        throw platform::JsonError(platform::JsonError::Code::wrongType, "",
                                  "Invalid number of keys found, expected one.");
    const auto& payload = document[isInitial ? "initial" : "selection"];
    json::requireObject(payload, isInitial ? "initial" : "selection");
    if (isInitial)
        return initial(json::requiredString(payload, "_0"));
    return selection(json::optionalString(payload, "_0"));
}

} // namespace zentrova::kit
