#pragma once
// The common check of every capability answer and the readers that pull typed members out of it. A
// missing member and JSON null are absent; a member of the wrong kind is absent too.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct CapabilityJSON {
    /// The answer object; throws CapabilityRPCError `malformed` for bytes that are not a JSON object
    /// and `remote` for an object whose "error" is a string (any other "error" is ignored).
    static platform::Json object(std::string_view answer);

    /// The member of `object` under `key`, or nothing (also for a non-object).
    static const platform::Json* member(const platform::Json& object, std::string_view key);

    /// A string with something besides white space; the value returned untrimmed.
    static std::optional<std::string> string(const platform::Json* value);
    /// A number truncated toward zero, or a boolean as 1 or 0; absent for a number outside the signed
    /// 64-bit range, as for a wrong kind.
    static std::optional<std::int64_t> int64(const platform::Json* value);
    /// Only a JSON boolean.
    static std::optional<bool> boolean(const platform::Json* value);
    /// The string elements of an array, in order; empty otherwise.
    static std::vector<std::string> strings(const platform::Json* value);
};

} // namespace zentrova::kit
