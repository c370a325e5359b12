#pragma once
// A JSON parse for documents that carry a few long strings (Base64 bodies and sealed answers of the
// realtime channel). The value and its refusals are those of json::tryParse; only the time differs.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string_view>

namespace zentrova::platform::json {

/// As `tryParse`. Plain printable ASCII strings of 1 KiB or more are lifted out of the text and
/// moved into the value after the rest is parsed, so the parser never walks them one character at a
/// time. Text it cannot handle that way (such a string used as a key, or one that already holds the
/// lift's marker) goes through `tryParse` whole.
std::optional<Json> tryParseBulk(std::string_view text);

} // namespace zentrova::platform::json
