/*
 * Reads integer members of a JSON object. The two readers differ only in how they treat a missing
 * or null member, and hand any other value to one conversion that gives an exact int64 or throws
 * an error naming the key.
 */
#include "store/Sync/SyncJsonFields.hpp"

#include "platform/Json.hpp"

#include <cmath>
#include <limits>

namespace zentrova::store::syncjson {

using platform::Json;
using platform::JsonError;

namespace {

[[noreturn]] void outOfRange(std::string_view key) {
    throw JsonError(JsonError::Code::invalidValue, std::string(key), "integer out of range");
}

std::int64_t asInt(std::string_view key, const Json& v) {
    // Tested first because the parser counts unsigned numbers as integers too, and reading
    // 9223372036854775808 directly as int64 would wrap.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            outOfRange(key);
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    // 5.0 gives 5 and 5.5 is a wrong type. The range check must precede the cast, which is
    // undefined for a double that does not fit; its negated form also rejects NaN.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 itself does not fit; a literal just below -2^63 rounds to -2^63, so that fails too.
        if (!(std::fabs(d) < 9223372036854775808.0))
            outOfRange(key);
        if (std::trunc(d) != d)
            throw JsonError(JsonError::Code::wrongType, std::string(key), "is not an integer");
        return static_cast<std::int64_t>(d);
    }
    throw JsonError(JsonError::Code::wrongType, std::string(key), "is not an integer");
}

} // namespace

std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return asInt(key, *found);
}

std::int64_t requiredInt(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        throw JsonError(JsonError::Code::missingKey, std::string(key), "is required");
    return asInt(key, *found);
}

} // namespace zentrova::store::syncjson
