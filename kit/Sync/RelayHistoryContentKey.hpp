#pragma once
// A short digest of a session envelope's meaningful content (a text, or a tool call's name and
// arguments), the same whatever ids the envelope carries, so the same content seen twice matches.

#include "platform/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct RelayHistoryContentKey {
    /// Of a text event (trimmed text, role, thinking) or a tool-call start (name and arguments with
    /// sorted keys); nothing for any other event or an empty text.
    static std::optional<std::string> key(const platform::Json& envelope);
    /// The first 12 bytes of the text's SHA-256 as 24 lower-case hex digits.
    static std::string digest(std::string_view text);
};

} // namespace zentrova::kit
