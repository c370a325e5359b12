#include "store/Sync/SyncJsonFields.hpp"

#include "platform/Json.hpp"

#include <cmath>
#include <limits>

namespace zentrova::store::syncjson {

using platform::Json;
using platform::JsonError;

namespace {

struct IntRead {
    bool present = false;
    std::optional<std::int64_t> value;
};

IntRead readInt(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    const Json& v = *found;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return {true, static_cast<std::int64_t>(u)};
        return {true, std::nullopt};
    }
    if (v.is_number_integer())
        return {true, v.get<std::int64_t>()};
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!(std::fabs(d) < 9223372036854775808.0))
            return {true, std::nullopt};
        if (std::trunc(d) != d)
            throw JsonError(JsonError::Code::wrongType, std::string(key), "is not an integer");
        return {true, static_cast<std::int64_t>(d)};
    }
    throw JsonError(JsonError::Code::wrongType, std::string(key), "is not an integer");
}

} // namespace

std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key) {
    return readInt(object, key).value;
}

std::int64_t requiredInt(const Json& object, std::string_view key, std::int64_t fallback) {
    const IntRead read = readInt(object, key);
    if (!read.present)
        throw JsonError(JsonError::Code::missingKey, std::string(key), "is required");
    return read.value.value_or(fallback);
}

} // namespace zentrova::store::syncjson
