#pragma once
// The "file" member of an ack to a file request: the version read, written or found in the way, and
// after a read the uploaded content.

#include "kit/Files/TerminalFileStamp.hpp"
#include "kit/Files/TerminalInjectAttachment.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>

namespace zentrova::kit {

struct TerminalFileResult {
    TerminalFileStamp stamp;
    std::optional<TerminalInjectAttachment> content;

    friend bool operator==(const TerminalFileResult&, const TerminalFileResult&) = default;
};

void to_json(platform::Json& j, const TerminalFileResult& v);
/// Strict: "stamp" is required.
void from_json(const platform::Json& j, TerminalFileResult& v);

} // namespace zentrova::kit
