#include "kit/Models/PhoneFilesDeclaration.hpp"

#include "kit/Models/RecordFields.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

namespace json = platform::json;

void to_json(platform::Json& j, const PhoneFilesDeclaration& v) {
    j = platform::Json{{"images", v.images}, {"documents", v.documents}, {"maxBytes", v.maxBytes}};
}

void from_json(const platform::Json& j, PhoneFilesDeclaration& v) {
    json::requireObject(j, "phoneFiles");
    v = PhoneFilesDeclaration{.images = json::requiredBool(j, "images"),
                              .documents = json::requiredBool(j, "documents"),
                              .maxBytes = records::requiredInt(j, "maxBytes")};
}

} // namespace zentrova::kit
