#pragma once
// Field readers and writers shared by the JSON coding of the usage documents, on top of the platform's
// strict and tolerant readers: the one date rule of the usage formats, finite numbers only, tolerant
// nested records and enumerations, lists that drop only their bad elements, and absent fields left out
// (never null). Include only from .cpp files: it brings in nlohmann::json.

#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "platform/WireEnum.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit::usagejson {

using platform::Json;
using platform::JsonError;
namespace json = platform::json;

/// A number for the canonical JSON: a value that is not finite has no JSON form and fails encoding.
inline Json number(double value, std::string_view key) {
    if (!std::isfinite(value))
        throw JsonError(JsonError::Code::invalidValue, std::string(key), "not a finite number");
    return value;
}

inline Json dateText(UsageDate value) {
    return UsageSnapshotCodec::formatDate(value);
}

/// A required date: the key must hold text that the date rule reads.
inline UsageDate requiredDate(const Json& object, std::string_view key) {
    auto text = json::requiredString(object, key);
    auto parsed = UsageSnapshotCodec::parseDate(text);
    if (!parsed)
        throw JsonError(JsonError::Code::invalidValue, std::string(key), "Invalid date " + text);
    return *parsed;
}

/// An optional date read tolerantly: missing, null, not text or unreadable text give nothing.
inline std::optional<UsageDate> tolerantDate(const Json& object, std::string_view key) {
    auto text = json::tolerantString(object, key);
    if (!text)
        return std::nullopt;
    return UsageSnapshotCodec::parseDate(*text);
}

/// The failure of a record without its identifying member.
[[noreturn]] inline void missing(std::string_view key, const char* description) {
    throw JsonError(JsonError::Code::missingKey, std::string(key), description);
}

/// A nested record read tolerantly: missing, null or undecodable gives nothing.
template <typename T>
std::optional<T> tolerantRecord(const Json& object, std::string_view key) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    try {
        return T::decode(*it);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The elements under `key` that decode, in order; a missing key or a value that is no array gives an
/// empty list, and an element that fails is dropped alone.
template <typename T>
std::vector<T> lossyArray(const Json& object, std::string_view key) {
    const Json* array = json::tolerantArray(object, key);
    if (array == nullptr)
        return {};
    return json::decodeTolerantList<T>(*array, [](const Json& element) { return T::decode(element); });
}

/// An enumeration member: nothing when it is missing or not text, `fallback` for a text that names no
/// case.
template <typename E, std::size_t N>
std::optional<E> tolerantEnum(const Json& object, std::string_view key,
                              const platform::WireTable<E, N>& table, E fallback) {
    auto text = json::tolerantString(object, key);
    if (!text)
        return std::nullopt;
    return table.parse(*text).value_or(fallback);
}

template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}
inline void putNumber(Json& object, const char* key, const std::optional<double>& value) {
    if (value)
        object[key] = number(*value, key);
}
inline void putDate(Json& object, const char* key, const std::optional<UsageDate>& value) {
    if (value)
        object[key] = dateText(*value);
}
template <typename E, std::size_t N>
void putEnum(Json& object, const char* key, const std::optional<E>& value,
             const platform::WireTable<E, N>& table) {
    if (value)
        object[key] = std::string(table.name(*value));
}
template <typename T>
void putRecord(Json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = value->encode();
}
template <typename T>
Json encodeList(const std::vector<T>& items) {
    Json out = Json::array();
    for (const auto& item : items)
        out.push_back(item.encode());
    return out;
}

} // namespace zentrova::kit::usagejson
