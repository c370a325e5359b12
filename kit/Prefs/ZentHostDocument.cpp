/*
 * Converts the choice of host computer to and from a small JSON object, where an absent member
 * stands for no choice.
 */
#include "kit/Prefs/ZentHostDocument.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

std::string ZentHostDocument::json() const {
    // The inner pair makes this an object, and OrderedJson keeps insertion order, so "v" comes
    // first.
    platform::OrderedJson document = {{"v", v}};
    if (hostID)
        document["hostID"] = *hostID;
    try {
        return json::writeCompact(document);
    } catch (const platform::OrderedJson::exception& e) {
        // A host id that is not UTF-8 has no JSON text.
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "", e.what());
    }
}

ZentHostDocument ZentHostDocument::fromJSON(std::string_view text) {
    const platform::Json document = json::parse(text);
    json::requireObject(document, "assistant host");
    ZentHostDocument result;
    // Kept as read, so a caller can compare it with schemaVersion.
    result.v = json::requiredInt(document, "v");
    result.hostID = json::optionalString(document, "hostID");
    return result;
}

} // namespace zentrova::kit
