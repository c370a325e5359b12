#pragma once
// Integer members of the synced documents' JSON. A JSON integer, or a number with a whole value, is
// read as it is; a number outside the signed 64-bit range fails the reading (it would otherwise have
// to wrap, or read as absent, and an absent purge time brings a purged conversation back); a
// fraction or another JSON kind is a wrong type.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::store::syncjson {

/// Nothing for a missing or null member. Throws JsonError: wrongType for a fraction or another kind,
/// invalidValue for a number outside the signed 64-bit range.
std::optional<std::int64_t> optionalInt(const platform::Json& object, std::string_view key);
/// The same, and JsonError(missingKey) for a missing or null member.
std::int64_t requiredInt(const platform::Json& object, std::string_view key);

} // namespace zentrova::store::syncjson
