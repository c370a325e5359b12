/*
 * Wraps the platform's JSON value with conversions that report a mismatch as an empty result
 * instead of an error; only decode throws. The typed member reads all go through member and then
 * ask the value for one exact kind, so a missing key and a wrong kind look the same to the caller.
 * The pointers they return point into the object passed in and must not outlive it.
 */
#include "kit/Messages/MessageJSONValue.hpp"

#include "platform/Json.hpp"

#include <charconv>
#include <cmath>

namespace zentrova::kit {

MessageJSONValue MessageJSONValue::decode(const platform::Json& json) {
    try {
        return JsonValue::decode(json);
    } catch (const platform::JsonError& error) {
        // Replaces whatever the platform reported with one fixed code and message, so callers see
        // a single kind of failure.
        throw platform::JsonError(platform::JsonError::Code::invalidValue, "", "Unsupported JSON value");
    }
}

std::optional<MessageJSONValue> MessageJSONValue::decodeText(std::string_view text) {
    if (auto value = JsonValue::tryParse(text))
        return MessageJSONValue(std::move(*value));
    return std::nullopt;
}

std::optional<std::int64_t> MessageJSONValue::integer(const JsonValue& value) {
    // Integers return directly, without a detour through double that would round large ones.
    if (const auto* i = value.intValue())
        return *i;
    if (const auto* d = value.doubleValue()) {
        // 2^63 is the first double past the range; -2^63 itself is inside it.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(*d))
            return std::nullopt;
        const double truncated = std::trunc(*d);
        // Checked before the cast, because converting an out-of-range double to an integer is
        // undefined behaviour. For example, 2.9 gives 2 and -2.9 gives -2, while 1e19 gives
        // nothing.
        if (truncated >= limit || truncated < -limit)
            return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    return std::nullopt;
}

const platform::JsonValue* MessageJSONValue::member(const Object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

const std::string* MessageJSONValue::string(const Object& object, std::string_view key) {
    const auto* value = member(object, key);
    return value ? value->stringValue() : nullptr;
}

const MessageJSONValue::Object* MessageJSONValue::object(const Object& object, std::string_view key) {
    const auto* value = member(object, key);
    return value ? value->objectValue() : nullptr;
}

const MessageJSONValue::Array* MessageJSONValue::array(const Object& object, std::string_view key) {
    const auto* value = member(object, key);
    return value ? value->arrayValue() : nullptr;
}

bool MessageJSONValue::isTrue(const Object& object, std::string_view key) {
    const auto* value = member(object, key);
    const bool* flag = value ? value->boolValue() : nullptr;
    return flag != nullptr && *flag;
}

std::optional<std::int64_t> MessageJSONValue::integer(const Object& object, std::string_view key) {
    const auto* value = member(object, key);
    return value ? integer(*value) : std::nullopt;
}

std::optional<std::string> MessageJSONValue::compactText(const JsonValue& value) {
    try {
        // Both encoding and writing sit inside the try, so a failure in either yields nothing.
        return platform::json::writeCompact(value.encode());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string MessageJSONValue::doubleText(double value) {
    // NaN and the infinities leave here, before the suffix step that is meant for finite numbers.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so result.ptr marks the end. Then 1.0, written as "1",
    // gains ".0", while "0.5" and "1e-05" stay as they are.
    std::string text(buffer, result.ptr);
    // Whole numbers keep a fraction so that they read as floating numbers.
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace zentrova::kit
