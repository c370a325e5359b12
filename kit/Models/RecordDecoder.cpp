#include "kit/Models/RecordDecoder.hpp"

namespace zentrova::kit {

using platform::Json;
using platform::JsonError;

Json RecordDecoder::parseDocument(std::string_view body) {
    Json document = platform::json::parse(body);
    if (!document.is_object() && !document.is_array())
        throw JsonError(JsonError::Code::malformed, "",
                        std::string("top level is ") + document.type_name() + ", not an object or an array");
    return document;
}

const Json& RecordDecoder::elementsOf(const Json& document, std::string_view elementsKey) {
    const std::string key(elementsKey);
    auto it = document.is_object() ? document.find(key) : document.end();
    if (!document.is_object() || it == document.end())
        throw JsonError(JsonError::Code::missingKey, key, "Missing " + key);
    if (!it->is_array())
        throw JsonError(JsonError::Code::wrongType, key, key + " is not an array");
    return *it;
}

} // namespace zentrova::kit
