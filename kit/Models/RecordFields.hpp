#pragma once
// Field readers and writers shared by the record decoders of this folder, on top of the platform's
// strict and tolerant readers: nested records, lists, and optional members that are left out when
// absent. Include only from .cpp files: it brings in nlohmann::json.

#include "platform/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zentrova::kit::records {

using platform::Json;
using platform::JsonError;

/// The member under `key`, or null when it is missing or null.
inline const Json* presentMember(const Json& object, std::string_view key) {
    if (!object.is_object())
        throw JsonError(JsonError::Code::wrongType, std::string(key), "container is not an object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The platform's readers, under the names the record decoders use; integers beyond the signed 64-bit
// range are already refused there.
using platform::json::optionalInt;
using platform::json::requiredInt;
using platform::json::stringElement;
using platform::json::tolerantInt;

/// One list element as `T`: strings through the strict reader, records through their own decoding.
template <typename T>
T elementAs(const Json& element) {
    if constexpr (std::is_same_v<T, std::string>)
        return stringElement(element);
    else
        return element.get<T>();
}

/// A nested record: missing or null gives nothing; any failure of the record's own decoding throws.
template <typename T>
std::optional<T> optionalRecord(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (value == nullptr)
        return std::nullopt;
    return value->get<T>();
}

/// A required nested record: missing, null or undecodable throws.
template <typename T>
T requiredRecord(const Json& object, std::string_view key) {
    return platform::json::requiredMember(object, key).get<T>();
}

/// A nested record read tolerantly: missing, null or undecodable gives nothing.
template <typename T>
std::optional<T> tolerantRecord(const Json& object, std::string_view key) {
    try {
        return optionalRecord<T>(object, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// A strict list: every element must decode, or the whole list throws.
template <typename T, typename Decode>
std::vector<T> decodeList(const Json& array, std::string_view key, Decode&& decode) {
    if (!array.is_array())
        throw JsonError(JsonError::Code::wrongType, std::string(key),
                        std::string("expected array, found ") + array.type_name());
    std::vector<T> out;
    out.reserve(array.size());
    for (const auto& element : array)
        out.push_back(decode(element));
    return out;
}

template <typename T>
std::vector<T> requiredList(const Json& object, std::string_view key) {
    return decodeList<T>(platform::json::requiredMember(object, key), key, elementAs<T>);
}

template <typename T>
std::optional<std::vector<T>> optionalList(const Json& object, std::string_view key) {
    const Json* value = presentMember(object, key);
    if (value == nullptr)
        return std::nullopt;
    return decodeList<T>(*value, key, elementAs<T>);
}

/// Writes `value` under `key` only when it is present; an absent field is left out, never null.
template <typename T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

} // namespace zentrova::kit::records
