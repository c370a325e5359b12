#pragma once
// The readers and writers that every assistant answer shares: required, optional and defaulted fields,
// lenient fields that fall back instead of failing, strict and lenient enumerations, and the integer
// rule (an integral JSON number within the signed 64-bit range, 1.0 included). Each answer type's
// decoder is then a list of its fields. Failures are JsonError and fail the whole value.

#include "platform/HashMix.hpp"
#include "platform/Json.hpp"
#include "platform/WireEnum.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain::zentwire {

using platform::Json;
using platform::JsonError;

/// The assistant's answers name an assistant under this key.
inline constexpr std::string_view profileKey = "profile";

/// The value under `key`; throws when the key is missing or null.
const Json& requiredValue(const Json& object, std::string_view key);
/// The value under `key`, or nothing when the key is missing or null.
const Json* optionalValue(const Json& object, std::string_view key);

/// A whole number within the signed 64-bit range however it was written (1 and 1.0; not 1.5, 2^63 or "1").
std::int64_t integer(const Json& value, std::string_view key);
std::int64_t requiredInteger(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);
/// Missing or null gives `fallback`; a present value must still be a whole number.
std::int64_t integerOr(const Json& object, std::string_view key, std::int64_t fallback);

std::string requiredString(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
bool requiredBool(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
/// The "profile" text of an answer (a key "assistant" is not read).
std::string assistant(const Json& object);

/// A string element naming a case of `table`; anything else throws.
template <typename E, std::size_t N>
E enumValue(const Json& value, const platform::WireTable<E, N>& table, std::string_view key) {
    if (!value.is_string())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "expected a string");
    if (auto parsed = table.parse(value.get_ref<const std::string&>()))
        return *parsed;
    throw JsonError(JsonError::Code::invalidValue, std::string(key), "names no known case");
}

template <typename E, std::size_t N>
E requiredEnum(const Json& object, std::string_view key, const platform::WireTable<E, N>& table) {
    return enumValue(requiredValue(object, key), table, key);
}

template <typename E, std::size_t N>
std::optional<E> optionalEnum(const Json& object, std::string_view key,
                              const platform::WireTable<E, N>& table) {
    const Json* value = optionalValue(object, key);
    if (value == nullptr)
        return std::nullopt;
    return enumValue(*value, table, key);
}

/// The key must be present (null counts as present); any value that names no case gives `fallback`.
template <typename E, std::size_t N>
E lenientEnum(const Json& object, std::string_view key, const platform::WireTable<E, N>& table, E fallback) {
    if (!object.is_object() || !object.contains(key))
        throw JsonError(JsonError::Code::missingKey, std::string(key), "required key is missing");
    const Json& value = object.at(key);
    if (!value.is_string())
        return fallback;
    return table.parse(value.get_ref<const std::string&>()).value_or(fallback);
}

/// A nested value decoded by `decode` (which checks its own shape).
template <typename T>
T required(const Json& object, std::string_view key, T (*decode)(const Json&)) {
    return decode(requiredValue(object, key));
}

template <typename T>
std::optional<T> optional(const Json& object, std::string_view key, T (*decode)(const Json&)) {
    const Json* value = optionalValue(object, key);
    if (value == nullptr)
        return std::nullopt;
    return decode(*value);
}

/// A lenient nested value: missing, null or any failure inside it gives nothing.
template <typename T>
std::optional<T> lenient(const Json& object, std::string_view key, T (*decode)(const Json&)) {
    const Json* value = optionalValue(object, key);
    if (value == nullptr)
        return std::nullopt;
    try {
        return decode(*value);
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

/// A strict list: every element must decode, else the whole list fails.
template <typename T, typename Decode>
std::vector<T> list(const Json& value, std::string_view key, Decode&& decode) {
    if (!value.is_array())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "expected an array");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value)
        out.push_back(decode(element));
    return out;
}

template <typename T>
std::vector<T> requiredList(const Json& object, std::string_view key, T (*decode)(const Json&)) {
    return list<T>(requiredValue(object, key), key, decode);
}

template <typename T>
std::optional<std::vector<T>> optionalList(const Json& object, std::string_view key,
                                           T (*decode)(const Json&)) {
    const Json* value = optionalValue(object, key);
    if (value == nullptr)
        return std::nullopt;
    return list<T>(*value, key, decode);
}

/// A strict list of enumeration words.
template <typename E, std::size_t N>
std::vector<E> requiredEnumList(const Json& object, std::string_view key,
                                const platform::WireTable<E, N>& table) {
    return list<E>(requiredValue(object, key), key,
                   [&](const Json& element) { return enumValue(element, table, key); });
}

/// Throws unless `value` is a JSON object.
void requireObject(const Json& value, std::string_view what);

/// Writes `value` under `key` only when it is present.
template <typename T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value)
        object[std::string(key)] = *value;
}

/// The combiner shared with every layer (platform/HashMix.hpp): fields in declaration order, an absent
/// optional apart from every present one, a record through its own hash().
using platform::hashMix;
using platform::hashMixValue;

} // namespace zentrova::domain::zentwire
