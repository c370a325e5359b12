#pragma once
// The strict field reads that the tunnel's records share: integers must be whole JSON numbers within
// the signed 64-bit range (3 and 3.0 pass, 80.5 does not), booleans JSON true or false.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentrova::kit::local_tunnel_json {

/// Throws platform::JsonError when `key` is missing, null, not a number or not a whole 64-bit number.
std::int64_t requiredWhole(const platform::Json& object, std::string_view key);
/// Nothing for a missing or null key; throws as `requiredWhole` for any other value that is not one.
std::optional<std::int64_t> optionalWhole(const platform::Json& object, std::string_view key);

} // namespace zentrova::kit::local_tunnel_json
