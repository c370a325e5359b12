/*
 * Supplies the non-template field readers used by the answer decoders. Most forward to the
 * platform's JSON helpers; the integer readers build on one another, so a single function decides
 * what counts as a whole number.
 */
#include "domain/Zent/ZentWire.hpp"

namespace zentrova::domain::zentwire {

namespace json = platform::json;

void requireObject(const Json& value, std::string_view what) {
    json::requireObject(value, what);
}

const Json& requiredValue(const Json& object, std::string_view key) {
    return json::requiredMember(object, key);
}

// The pointer leads into `object` and is good only while that value lives unchanged.
const Json* optionalValue(const Json& object, std::string_view key) {
    // Without this check, find on a non-object would simply return end, and a wrong type would
    // pass for a missing key.
    if (!object.is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "expected an object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::int64_t integer(const Json& value, std::string_view key) {
    if (auto whole = json::wholeNumber(value))
        return *whole;
    throw JsonError(JsonError::Code::wrongType, std::string(key), "expected a whole number within 64 bits");
}

std::int64_t requiredInteger(const Json& object, std::string_view key) {
    return integer(requiredValue(object, key), key);
}

std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
    const Json* value = optionalValue(object, key);
    if (value == nullptr)
        return std::nullopt;
    return integer(*value, key);
}

// The fallback covers absence only: with fallback 7, null gives 7, but "5" as text throws.
std::int64_t integerOr(const Json& object, std::string_view key, std::int64_t fallback) {
    return optionalInteger(object, key).value_or(fallback);
}

std::string requiredString(const Json& object, std::string_view key) {
    return json::requiredString(object, key);
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    return json::optionalString(object, key);
}

bool requiredBool(const Json& object, std::string_view key) {
    return json::requiredBool(object, key);
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    return json::optionalBool(object, key);
}

std::string assistant(const Json& object) {
    return requiredString(object, profileKey);
}

} // namespace zentrova::domain::zentwire
