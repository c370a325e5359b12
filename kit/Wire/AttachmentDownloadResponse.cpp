/*
 * Parses the download URL into a local first and assigns it last, so a failed read throws and
 * leaves the target unchanged.
 */
#include "kit/Wire/AttachmentDownloadResponse.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

void from_json(const platform::Json& j, AttachmentDownloadResponse& v) {
    platform::json::requireObject(j, "download answer");
    auto url = platform::Url::parse(platform::json::requiredString(j, "downloadUrl"));
    if (!url)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "downloadUrl", "not a URL");
    v.downloadUrl = std::move(*url);
}

} // namespace zentrova::kit
