#pragma once
// The JSON value type without the parser and writer, for headers that declare to_json/from_json.

#include <nlohmann/json_fwd.hpp>

namespace zentrova::platform {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

/// How a string field is written: "/" unescaped (the default) or as "\/" where a format asks for it.
enum class SlashEscaping { plain, escaped };
} // namespace zentrova::platform
