#pragma once
// The relay's upload slot for one blob: its reference, where the bytes go (the relay's own blob
// route or a storage host, possibly signed), the HTTP method and the form fields of a POST upload.

#include "platform/JsonFwd.hpp"
#include "platform/Url.hpp"

#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AttachmentUploadResponse {
    /// What the callers keep and later pass to a download request.
    std::string ref;
    platform::Url uploadUrl;
    /// "PUT" or "POST" in any letter case.
    std::string method;
    std::optional<std::map<std::string, std::string>> formFields;

    friend bool operator==(const AttachmentUploadResponse&, const AttachmentUploadResponse&) = default;
};

/// Strict: "ref", "uploadUrl" (an absolute URL) and "method" are required; throws JsonError.
void from_json(const platform::Json& j, AttachmentUploadResponse& v);

} // namespace zentrova::kit
