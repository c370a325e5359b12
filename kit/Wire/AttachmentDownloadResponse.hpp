#pragma once
// The relay's answer to a download request: where the blob's bytes can be fetched.

#include "platform/JsonFwd.hpp"
#include "platform/Url.hpp"

namespace zentrova::kit {

struct AttachmentDownloadResponse {
    platform::Url downloadUrl;

    friend bool operator==(const AttachmentDownloadResponse&, const AttachmentDownloadResponse&) = default;
};

/// Strict: "downloadUrl" is required and must be an absolute URL; throws JsonError.
void from_json(const platform::Json& j, AttachmentDownloadResponse& v);

} // namespace zentrova::kit
