#include "kit/Models/AgentStateDecoding.hpp"

#include <cmath>
#include <limits>

namespace zentrova::kit {

namespace {

constexpr double twoTo63 = 9223372036854775808.0;

[[noreturn]] void mismatch(std::string_view key, const char* expected,
                           const AgentStateDecoding::Json& value) {
    throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, std::string(key),
                                std::string("expected ") + expected + ", found " + value.type_name());
}

} // namespace

const AgentStateDecoding::Json* AgentStateDecoding::member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void AgentStateDecoding::requireObject(const Json& value, std::string_view what) {
    if (!value.is_object())
        throw AgentStateDecodeError(AgentStateDecodeError::Code::typeMismatch, "",
                                    std::string(what) + " must be an object, found " + value.type_name());
}

std::optional<std::string> AgentStateDecoding::string(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string())
        mismatch(key, "string", *value);
    return value->get<std::string>();
}

std::optional<bool> AgentStateDecoding::boolean(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_boolean())
        mismatch(key, "boolean", *value);
    return value->get<bool>();
}

std::optional<std::int64_t> AgentStateDecoding::integer(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_number())
        mismatch(key, "integer", *value);
    auto integral = integralValue(*value);
    if (!integral)
        throw AgentStateDecodeError(AgentStateDecodeError::Code::dataCorrupted, std::string(key),
                                    "number is not a whole 64-bit integer");
    return integral;
}

std::optional<double> AgentStateDecoding::number(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_number())
        mismatch(key, "number", *value);
    return value->get<double>();
}

std::optional<std::vector<std::string>> AgentStateDecoding::stringList(const Json& object,
                                                                       std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_array())
        mismatch(key, "array of strings", *value);
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string())
            mismatch(key, "string element", element);
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::int64_t> AgentStateDecoding::integralValue(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -twoTo63 || d >= twoTo63)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> AgentStateDecoding::truncatedValue(const Json& value) {
    if (auto integral = integralValue(value))
        return integral;
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        if (std::isfinite(d) && d >= -twoTo63 && d < twoTo63)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<double> AgentStateDecoding::finiteNumber(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    double d = value.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace zentrova::kit
