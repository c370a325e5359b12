#pragma once
// The "file" member of a fileRead or fileWrite inject request.

#include "kit/Files/TerminalInjectAttachment.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalFileRequest {
    /// Relative to the project root, or absolute inside it.
    std::string path;
    /// Writes: the hash the phone started from; absent means the file must not exist yet.
    std::optional<std::string> expectedHash;
    /// Writes: the new content as a chunked attachment.
    std::optional<TerminalInjectAttachment> content;

    friend bool operator==(const TerminalFileRequest&, const TerminalFileRequest&) = default;
};

void to_json(platform::Json& j, const TerminalFileRequest& v);
/// Strict: "path" is required; the optional members may be missing but not of another kind.
void from_json(const platform::Json& j, TerminalFileRequest& v);

} // namespace zentrova::kit
