#pragma once
// Integer members of the synced documents' JSON. A JSON integer, or a number with a whole value, is
// read as it is; a number outside the signed 64-bit range leaves the field at its default instead of
// wrapping; a fraction or another JSON kind is a wrong type.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::store::syncjson {

/// Nothing for a missing or null member and for a number out of range; throws JsonError(wrongType).
std::optional<std::int64_t> optionalInt(const platform::Json& object, std::string_view key);
/// Throws JsonError(missingKey) for a missing or null member; `fallback` for a number out of range.
std::int64_t requiredInt(const platform::Json& object, std::string_view key, std::int64_t fallback);

} // namespace zentrova::store::syncjson
