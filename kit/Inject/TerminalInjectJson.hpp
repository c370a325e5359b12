#pragma once
// Strict field reads shared by the inject documents' decoders (.cpp files only: includes the JSON
// library). An enumeration value outside its table fails like a missing field; optional fields are
// written only when present.

#include "platform/Json.hpp"
#include "platform/WireEnum.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit::inject_json {

template <typename E, std::size_t N>
E requiredEnum(const platform::Json& j, std::string_view key, const platform::WireTable<E, N>& table) {
    auto raw = platform::json::requiredString(j, key);
    auto value = table.parse(raw);
    if (!value)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, std::string(key),
                                  "unknown value \"" + raw + "\"");
    return *value;
}

template <typename E, std::size_t N>
std::optional<E> optionalEnum(const platform::Json& j, std::string_view key,
                              const platform::WireTable<E, N>& table) {
    auto raw = platform::json::optionalString(j, key);
    if (!raw)
        return std::nullopt;
    auto value = table.parse(*raw);
    if (!value)
        throw platform::JsonError(platform::JsonError::Code::invalidValue, std::string(key),
                                  "unknown value \"" + *raw + "\"");
    return value;
}

/// The array under `key`; throws when it is missing or not an array.
inline const platform::Json& requiredArray(const platform::Json& j, std::string_view key) {
    const auto& value = platform::json::requiredMember(j, key);
    if (!value.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(key), "not an array");
    return value;
}

/// The array under `key`, or nothing when it is missing or null; throws for another kind.
inline const platform::Json* optionalArray(const platform::Json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(key), "not an array");
    return &*it;
}

/// The object under `key`, or nothing when it is missing or null; throws for another kind.
inline const platform::Json* optionalObject(const platform::Json& j, std::string_view key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(key), "not an object");
    return &*it;
}

template <typename T>
std::vector<T> decodeList(const platform::Json& array) {
    std::vector<T> out;
    out.reserve(array.size());
    for (const auto& element : array)
        out.push_back(element.get<T>());
    return out;
}

template <typename T>
void putOptional(platform::Json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

} // namespace zentrova::kit::inject_json
