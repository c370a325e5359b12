/*
 * Reads an upload slot strictly, building it in a local value that replaces the target only once
 * every member has passed. A failure part-way therefore leaves the target as it was.
 */
#include "kit/Wire/AttachmentUploadResponse.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void from_json(const platform::Json& j, AttachmentUploadResponse& v) {
    json::requireObject(j, "upload slot");
    auto url = platform::Url::parse(json::requiredString(j, "uploadUrl"));
    if (!url)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "uploadUrl", "not a URL");
    AttachmentUploadResponse out{json::requiredString(j, "ref"), std::move(*url),
                                 json::requiredString(j, "method"), std::nullopt};
    // Missing and null both leave the fields absent, while an empty object gives a present but
    // empty map.
    if (auto it = j.find("formFields"); it != j.end() && !it->is_null()) {
        if (!it->is_object())
            throw platform::JsonError(platform::JsonError::Code::wrongType, "formFields", "not an object");
        std::map<std::string, std::string> fields;
        for (const auto& [name, value] : it->items()) {
            // One value that is not a string refuses the whole slot, and the error path names the
            // field.
            if (!value.is_string())
                throw platform::JsonError(platform::JsonError::Code::wrongType, "formFields." + name,
                                          "not a string");
            fields[name] = value.get<std::string>();
        }
        out.formFields = std::move(fields);
    }
    v = std::move(out);
}

} // namespace zentrova::kit
