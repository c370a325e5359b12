/*
 * Converts between the platform's JSON type and a simpler value that holds every number as a
 * double. Both directions recurse through arrays and objects, so their depth follows the nesting
 * of the data. The typed readers return nothing when the value is of another kind.
 */
#include "store/Visibility/VisibilityJSONValue.hpp"

#include "platform/Json.hpp"

#include <cmath>

namespace zentrova::store {

std::optional<std::int64_t> VisibilityJSONValue::int64() const {
    const double* d = get<double>();
    // Written as a negated "less than" so that NaN is refused along with the infinities. The bound
    // is 2^63 and strict on both sides, so exactly -2^63 gives nothing too.
    if (d == nullptr || !(std::fabs(*d) < 9223372036854775808.0))
        return std::nullopt;
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(std::trunc(*d));
}

std::optional<std::string> VisibilityJSONValue::string() const {
    const std::string* s = get<std::string>();
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

VisibilityJSONValue VisibilityJSONValue::fromJson(const platform::Json& json) {
    switch (json.type()) {
    case platform::Json::value_t::null:
        return {};
    case platform::Json::value_t::boolean:
        return VisibilityJSONValue(json.get<bool>());
    case platform::Json::value_t::number_integer:
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double here, so they
        // need not survive a round trip.
        return VisibilityJSONValue(static_cast<double>(json.get<std::int64_t>()));
    case platform::Json::value_t::number_unsigned:
        return VisibilityJSONValue(static_cast<double>(json.get<std::uint64_t>()));
    case platform::Json::value_t::number_float:
        return VisibilityJSONValue(json.get<double>());
    case platform::Json::value_t::string:
        return VisibilityJSONValue(json.get<std::string>());
    case platform::Json::value_t::array: {
        Array out;
        for (const auto& e : json)
            out.push_back(fromJson(e));
        return VisibilityJSONValue(std::move(out));
    }
    case platform::Json::value_t::object: {
        Object out;
        for (const auto& [k, v] : json.items())
            out.emplace(k, fromJson(v));
        return VisibilityJSONValue(std::move(out));
    }
    default:
        // Reached by the library's remaining kinds, such as binary; the exception also abandons
        // any array or object being built around the value.
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "", "unsupported JSON value");
    }
}

platform::Json VisibilityJSONValue::toJson() const {
    switch (kind()) {
    case Kind::boolean:
        return *get<bool>();
    case Kind::number: {
        const double d = *get<double>();
        // Whole numbers below 2^53 in magnitude are written as integers, so 3.0 comes out as 3 and
        // 2.5 stays 2.5. Larger values, infinities and NaN fail the test and remain doubles.
        if (std::round(d) == d && std::fabs(d) < 9007199254740992.0)
            return static_cast<std::int64_t>(d);
        return d;
    }
    case Kind::string:
        return *get<std::string>();
    case Kind::array: {
        platform::Json out = platform::Json::array();
        for (const auto& e : *get<Array>())
            out.push_back(e.toJson());
        return out;
    }
    case Kind::object: {
        platform::Json out = platform::Json::object();
        for (const auto& [k, v] : *get<Object>())
            out[k] = v.toJson();
        return out;
    }
    case Kind::null:
        // Leaves the switch for the null result below.
        break;
    }
    return nullptr;
}

} // namespace zentrova::store
